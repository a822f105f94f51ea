// lexavo-bench: searches files headlessly and reports throughput.

int main() { return 0; }
