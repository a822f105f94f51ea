// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Writes PDF documents for tests in plain PDF syntax, with a correct cross
// reference table, so every fixture is readable text in the test itself.

#include <cstdio>
#include <string>
#include <vector>

namespace lexavo::testing {

// A PDF whose pages have the given content streams. Every page can use the
// font /F1 (Helvetica) and the 2x2 grey image /Im1. `page_entries`, when
// given, adds entries to each page's dictionary.
inline std::string make_pdf(const std::vector<std::string>& contents,
                            const std::vector<std::string>& page_entries = {}) {
    const std::string image_data("\x00\xff\xff\x00", 4);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "",  // the page tree, filled in below
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 4 >>\nstream\n" +
            image_data + "\nendstream",
    };
    std::string kids;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::string& content = contents[i];
        const std::string extra = i < page_entries.size() ? page_entries[i] : "";
        const std::size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
            "<< /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents " +
            std::to_string(page + 1) + " 0 R" + extra + " >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";

    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace lexavo::testing
