// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Runs GUI work on the main thread for every other thread of the program, and
// waits for it. Widgets are touched only on the main thread; a worker or pool
// thread sends each widget operation through run_on_main_thread().

#include <functional>
#include <memory>

class QCoreApplication;

namespace lexavo {
class MainThreadQueue;
}

namespace lexavo::app {

// While it exists, operations from other threads reach the main thread (the
// thread that creates it) through posted events of `app`. The event loop's
// end (aboutToQuit) or the object's destruction, whichever comes first, ends
// the hand-off for good: operations still waiting fail, and so does every
// later one at once. Create one, on the main thread, right after the
// application object and before any other thread exists.
class MainThreadHandoff {
public:
    explicit MainThreadHandoff(QCoreApplication& app);
    ~MainThreadHandoff();

    MainThreadHandoff(const MainThreadHandoff&) = delete;
    MainThreadHandoff& operator=(const MainThreadHandoff&) = delete;

private:
    std::shared_ptr<MainThreadQueue> queue_;
};

// Runs `operation` on the main thread and returns once it has run; on the main
// thread itself it simply runs. Rethrows the operation's failure; throws
// lexavo::MainThreadEnded when no hand-off is in place (before the first or
// after the loop has ended). Call it holding no lock the main thread may need.
void run_on_main_thread(std::function<void()> operation);

// True on the main thread (the application object's thread).
[[nodiscard]] bool is_main_thread();

// run_on_main_thread(), with success as a value: false when the operation
// failed or could not run.
[[nodiscard]] bool try_run_on_main_thread(std::function<void()> operation) noexcept;

}  // namespace lexavo::app
