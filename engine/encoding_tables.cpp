// SPDX-License-Identifier: AGPL-3.0-or-later
// The program's own single-byte tables, and the mending of ICU's.

#include "encoding_tables.h"

#include <unicode/ucnv.h>

#include <string>

namespace lexavo {
namespace {

// clang-format off
// 0xA0 to 0xFF of ISO-8859-16 (Latin-10); below that it is ISO-8859-1.
constexpr char32_t latin10_upper[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,  // 0xA0
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,  // 0xA8
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,  // 0xB0
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,  // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC8
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,  // 0xD0
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,  // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE8
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,  // 0xF0
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,  // 0xF8
};

// 0x80 to 0xFF of VISCII (RFC 1456).
constexpr char32_t viscii_upper[128] = {
    0x1EA0, 0x1EAE, 0x1EB0, 0x1EB6, 0x1EA4, 0x1EA6, 0x1EA8, 0x1EAC,  // 0x80
    0x1EBC, 0x1EB8, 0x1EBE, 0x1EC0, 0x1EC2, 0x1EC4, 0x1EC6, 0x1ED0,  // 0x88
    0x1ED2, 0x1ED4, 0x1ED6, 0x1ED8, 0x1EE2, 0x1EDA, 0x1EDC, 0x1EDE,  // 0x90
    0x1ECA, 0x1ECE, 0x1ECC, 0x1EC8, 0x1EE6, 0x0168, 0x1EE4, 0x1EF2,  // 0x98
    0x00D5, 0x1EAF, 0x1EB1, 0x1EB7, 0x1EA5, 0x1EA7, 0x1EA9, 0x1EAD,  // 0xA0
    0x1EBD, 0x1EB9, 0x1EBF, 0x1EC1, 0x1EC3, 0x1EC5, 0x1EC7, 0x1ED1,  // 0xA8
    0x1ED3, 0x1ED5, 0x1ED7, 0x1EE0, 0x01A0, 0x1ED9, 0x1EDD, 0x1EDF,  // 0xB0
    0x1ECB, 0x1EF0, 0x1EE8, 0x1EEA, 0x1EEC, 0x01A1, 0x1EDB, 0x01AF,  // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x1EA2, 0x0102, 0x1EB3, 0x1EB5,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x1EBA, 0x00CC, 0x00CD, 0x0128, 0x1EF3,  // 0xC8
    0x0110, 0x1EE9, 0x00D2, 0x00D3, 0x00D4, 0x1EA1, 0x1EF7, 0x1EEB,  // 0xD0
    0x1EED, 0x00D9, 0x00DA, 0x1EF9, 0x1EF5, 0x00DD, 0x1EE1, 0x01B0,  // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x1EA3, 0x0103, 0x1EEF, 0x1EAB,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x1EBB, 0x00EC, 0x00ED, 0x0129, 0x1EC9,  // 0xE8
    0x0111, 0x1EF1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x1ECF, 0x1ECD,  // 0xF0
    0x1EE5, 0x00F9, 0x00FA, 0x0169, 0x1EE7, 0x00FD, 0x1EE3, 0x1EEE,  // 0xF8
};

// clang-format on

// VISCII also puts six capitals in the place of C0 controls.
constexpr struct {
    unsigned char byte;
    char32_t code_point;
} viscii_low[] = {{0x02, 0x1EB2}, {0x05, 0x1EB4}, {0x06, 0x1EAA},
                  {0x14, 0x1EF6}, {0x19, 0x1EF8}, {0x1E, 0x1EF4}};

ByteTable ascii_then_undefined() {
    ByteTable table;
    for (unsigned b = 0; b < 256; ++b) table[b] = b < 0x80 ? b : undefined_byte;
    return table;
}

ByteTable make_latin10() {
    ByteTable table = ascii_then_undefined();
    for (unsigned b = 0x80; b < 0xA0; ++b) table[b] = b;  // C1 controls, as in every ISO 8859 part
    for (unsigned b = 0xA0; b < 256; ++b) table[b] = latin10_upper[b - 0xA0];
    return table;
}

ByteTable make_viscii() {
    ByteTable table = ascii_then_undefined();
    for (const auto& low : viscii_low) table[low.byte] = low.code_point;
    for (unsigned b = 0x80; b < 256; ++b) table[b] = viscii_upper[b - 0x80];
    return table;
}

// TIS 620 defines the Thai letters and signs at 0xA1 to 0xDA and 0xDF to
// 0xFB, in Unicode's order, and nothing else above ASCII.
ByteTable make_tis620() {
    ByteTable table = ascii_then_undefined();
    for (unsigned b = 0xA1; b <= 0xFB; ++b) {
        if (b <= 0xDA || b >= 0xDF) table[b] = 0x0E01 + (b - 0xA1);
    }
    return table;
}

bool same_name(std::string_view a, const char* b) {
    return ucnv_compareNames(std::string(a).c_str(), b) == 0;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// ICU's tables for the Windows code pages give some bytes that the code page
// leaves undefined a C1 control (0x81 in windows-1252) or a private-use
// character (0xDB in windows-874). No defined character of those code pages
// is either.
bool is_windows_table(std::string_view canonical) {
    for (std::string_view prefix :
         {"ibm-5346_", "ibm-5347_", "ibm-5348_", "ibm-5349_", "ibm-5350_", "ibm-5354_", "ibm-9447_",
          "ibm-9448_", "ibm-9449_", "windows-874-"}) {
        if (starts_with(canonical, prefix)) return true;
    }
    return false;
}

// Single bytes where an ICU table and its code page disagree.
constexpr struct {
    std::string_view canonical;
    unsigned char byte;
    char32_t code_point;
} table_mends[] = {
    {"ibm-5349_P100-1998", 0xAA, undefined_byte},  // windows-1253 leaves 0xAA undefined
    {"ibm-852_P100-1995", 0xAA, 0x00AC},           // IBM852 has the not sign there
};

}  // namespace

const ByteTable* builtin_table(std::string_view name) {
    static const ByteTable latin10 = make_latin10();
    static const ByteTable viscii = make_viscii();
    static const ByteTable tis620 = make_tis620();
    if (same_name(name, "ISO-8859-16")) return &latin10;
    if (same_name(name, "VISCII")) return &viscii;
    if (same_name(name, "TIS-620")) return &tis620;
    return nullptr;
}

bool rotates_controls(char32_t at_1a, char32_t at_1c, char32_t at_7f) {
    return at_1a == 0x1C && at_1c == 0x7F && at_7f == 0x1A;
}

void mend_icu_table(std::string_view canonical, ByteTable& table) {
    if (rotates_controls(table[0x1A], table[0x1C], table[0x7F])) {
        table[0x1A] = 0x1A;
        table[0x1C] = 0x1C;
        table[0x7F] = 0x7F;
    }
    if (is_windows_table(canonical)) {
        for (char32_t& c : table) {
            if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF)) c = undefined_byte;
        }
    }
    for (const auto& mend : table_mends) {
        if (mend.canonical == canonical) table[mend.byte] = mend.code_point;
    }
}

}  // namespace lexavo
