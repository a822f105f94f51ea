// SPDX-License-Identifier: AGPL-3.0-or-later
// Tests of the OOXML package layer: opening, relationships, streaming parse,
// limits and the texts of its failures.

#include "ooxml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compound_file_fixture.h"
#include "damaged_copies.h"
#include "lexavo/search.h"
#include "ooxml_fixture.h"
#include "test_util.h"

namespace lexavo::ooxml {
namespace {

using lexavo::testing::error_of;
using lexavo::testing::make_zip;
using lexavo::testing::package_rels;
using lexavo::testing::ZipEntry;

// Records every event as text, names as {uri}local.
class Recorder : public XmlHandler {
public:
    // Holds one entry for each start and end tag, in document order. Character data is kept apart
    // in text, so a comparison of events does not depend on how many calls the text arrived in.
    std::vector<std::string> events;
    std::string text;

    void start_element(const XmlName& name, const XmlAttributes&) override {
        events.push_back("start {" + std::string(name.ns) + "}" + std::string(name.local));
    }
    void end_element(const XmlName& name) override {
        events.push_back("end {" + std::string(name.ns) + "}" + std::string(name.local));
    }
    // One run of text may come in several calls, so the pieces are joined and never compared
    // singly.
    void characters(std::string_view piece) override { text += piece; }
};

// The zip bytes are a temporary that is gone when this returns. Tests that parse the returned
// package depend on it not referring to that string any more.
Package package_of(std::vector<ZipEntry> entries, Limits limits = {}) {
    return Package::from_bytes(make_zip(entries), limits);
}

TEST(OoxmlOpen, RefusesWhatIsNotAZipArchive) {
    const std::string zip = make_zip({{"a.xml", "<a/>"}});
    struct Case {
        const char* why;
        std::string bytes;
    };
    // A zip's end record is the last thing in the file, so even a cut of one byte leaves it
    // incomplete. The two compound file rows show that their signature alone does not make a file
    // count as encrypted: without an encrypted package they get the same text as any other
    // non-archive.
    const Case cases[] = {
        {"empty file", ""},
        {"plain text", "hello, this is not an archive at all"},
        {"a legacy compound file header", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
        {"archive cut before its directory", zip.substr(0, zip.size() / 2)},
        {"archive cut by one byte", zip.substr(0, zip.size() - 1)},
        {"a compound file without an encrypted package",
         lexavo::testing::make_compound_file({{"Workbook", std::string(600, 'x')}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { (void)Package::from_bytes(c.bytes); }), "not a zip archive")
            << c.why;
    }
}

// A password seals the package in a compound file. Each branch says so in
// its own error text.
TEST(OoxmlOpen, APasswordProtectedPackageIsEncrypted) {
    const std::string sealed = lexavo::testing::encrypted_package();
    const std::string reason = "encrypted document: protected by a password";
    EXPECT_EQ(error_of([&] { (void)Package::from_bytes(sealed); }), reason);
    lexavo::testing::TempDir dir;
    // .docx and .pptx share one frame and .xlsx has another. After the frame come the path, a
    // colon and the package layer's reason, unchanged.
    const std::pair<const char*, const char*> branches[] = {
        {".docx", "Error reading "},
        {".pptx", "Error reading "},
        {".xlsx", "Мы обнаружили непредвиденную ошибку в "},
    };
    for (const auto& [ending, frame] : branches) {
        const std::string path = dir.write(std::string("protected") + ending, sealed);
        ResultMap map;
        EXPECT_EQ(search_string_in_file(path, "x", map),
                  ResultLine::error(frame + path + ": " + reason))
            << ending;
        EXPECT_EQ(map.count(), 0u);
    }
}

// The package searches read their files through the file layer, which fails
// on a missing file and never opens a folder as a package.
TEST(OoxmlOpen, SearchesReadPackagesThroughTheFileLayer) {
    lexavo::testing::TempDir dir;
    // The ending selects the reader, so the folders need names like real packages for the search
    // to get as far as reading them. none.pptx is never created. What follows the path in the
    // expected lines is the system's own text for the failure.
    std::filesystem::create_directory(dir.path() / "folder.docx");
    std::filesystem::create_directory(dir.path() / "folder.xlsx");
    const std::string docx = (dir.path() / "folder.docx").string();
    const std::string xlsx = (dir.path() / "folder.xlsx").string();
    const std::string pptx = (dir.path() / "none.pptx").string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {docx, "Error reading " + docx + ": Is a directory"},
        {xlsx, "Мы обнаружили непредвиденную ошибку в " + xlsx + ": Is a directory"},
        {pptx, "Error reading " + pptx + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        ResultMap map;
        EXPECT_EQ(search_string_in_file(c.path, "x", map), ResultLine::error(c.error)) << c.path;
    }
}

TEST(OoxmlOpen, PartNamesMatchExactlyThenWithoutCase) {
    const Package package = package_of({{"Word/Document.xml", "<a/>"}, {"x.xml", "<b/>"}});
    EXPECT_TRUE(package.has_part("Word/Document.xml"));
    EXPECT_TRUE(package.has_part("word/document.xml"));
    EXPECT_FALSE(package.has_part("word/document2.xml"));
    // Part names carry no leading slash, and has_part does not strip one. Turning an absolute
    // target into a part name is the work of resolve_target.
    EXPECT_FALSE(package.has_part("/x.xml"));
}

TEST(OoxmlRelationships, MainPartComesFromThePackageRelationships) {
    // Whatever the main part is called, the relationship names it.
    const Package package = package_of(
        {{"_rels/.rels", package_rels("/word/main-doc.xml")}, {"word/main-doc.xml", "<a/>"}});
    // The target was written as /word/main-doc.xml; the leading slash means the package root and
    // is dropped from the part name.
    EXPECT_EQ(package.main_part(), "word/main-doc.xml");

    // The Strict variant of OOXML uses another URI for the same relationship type, so both URIs
    // have to lead to the main part.
    const std::string strict =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/"
        "relationships/officeDocument\" Target=\"doc.xml\"/></Relationships>";
    EXPECT_EQ(package_of({{"_rels/.rels", strict}}).main_part(), "doc.xml");
}

TEST(OoxmlRelationships, MissingMainPartIsNamed) {
    const std::string other_only =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"http://example.com/thumbnail\" Target=\"t.png\"/>"
        "</Relationships>";
    // Right local name, wrong namespace: not a relationship.
    const std::string wrong_ns =
        "<Relationships xmlns=\"http://example.com/other\">"
        "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"doc.xml\"/></Relationships>";
    // An absent relationship part, a present one that names no office document, and one that is
    // not well-formed XML must stay distinguishable by their texts. An element in a foreign
    // namespace counts as no relationship at all, so it ends in the second text and not in an XML
    // error.
    EXPECT_EQ(error_of([&] {
                  (void)package_of({{"a.xml", "<a/>"}}).main_part();
              }),
              "missing part _rels/.rels");
    EXPECT_EQ(error_of([&] {
                  (void)package_of({{"_rels/.rels", other_only}}).main_part();
              }),
              "no main part in _rels/.rels");
    EXPECT_EQ(error_of([&] {
                  (void)package_of({{"_rels/.rels", wrong_ns}}).main_part();
              }),
              "no main part in _rels/.rels");
    EXPECT_EQ(error_of([&] {
                  (void)package_of({{"_rels/.rels", "<Relationships"}}).main_part();
              }),
              "XML error in _rels/.rels at line 1: unclosed token");
}

TEST(OoxmlRelationships, PartRelationshipsResolveToPartNames) {
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"t/slide\" Target=\"slides/slide1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"t/image\" Target=\"../media/image%201.png\"/>"
        "<Relationship Id=\"rId3\" Type=\"t/link\" Target=\"http://example.com/a%20b\" "
        "TargetMode=\"External\"/>"
        "<Relationship Id=\"rId1\" Type=\"t/slide\" Target=\"slides/again.xml\"/>"
        "</Relationships>";
    const Package package = package_of({{"ppt/_rels/presentation.xml.rels", rels}});
    const Relationships got = package.relationships("ppt/presentation.xml");
    // The repeated rId1 stays in the list, which is why there are four items although by_id can
    // reach only three of them.
    ASSERT_EQ(got.items().size(), 4u);
    // Of two relationships with one id, the first answers.
    EXPECT_EQ(got.by_id("rId1")->target, "ppt/slides/slide1.xml");
    // Resolved from the folder of the source part: ppt/ with ../media/image%201.png climbs to the
    // root, giving media/image%201.png, and %20 is then a blank.
    EXPECT_EQ(got.by_id("rId2")->target, "media/image 1.png");
    EXPECT_TRUE(got.by_id("rId3")->external);
    // An external target is no part name, so it is neither joined to the source folder nor
    // unescaped.
    EXPECT_EQ(got.by_id("rId3")->target, "http://example.com/a%20b");
    EXPECT_EQ(got.first_of_type("t/image")->id, "rId2");
    // An unknown id or type gives a null pointer and not an error, so callers have to test the
    // result before they use it.
    EXPECT_EQ(got.by_id("rId9"), nullptr);
    EXPECT_EQ(got.first_of_type("t/none"), nullptr);
    // A part without a relationship part simply has none.
    EXPECT_TRUE(package.relationships("ppt/slides/slide1.xml").items().empty());
}

TEST(OoxmlRelationships, NamesAndTargets) {
    // The empty name stands for the package itself. For a part, _rels/ goes between its folder and
    // its file name, and .rels is added at the end; a part at the root has no folder to put in
    // front.
    EXPECT_EQ(relationship_part_name(""), "_rels/.rels");
    EXPECT_EQ(relationship_part_name("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(relationship_part_name("top.xml"), "_rels/top.xml.rels");

    struct Case {
        const char* source;
        const char* target;
        const char* part;
    };
    // The file name of the source is dropped and the target joined to its folder, unless a leading
    // slash starts again from the root. For a/b.xml and ../../../c.xml the first .. removes a and
    // the other two find nothing left to remove. In x%2Fy%zz%4 only %2F is a complete escape and
    // becomes a slash; zz is not hexadecimal and %4 is cut short.
    const Case cases[] = {
        {"", "word/document.xml", "word/document.xml"},
        {"", "/word/document.xml", "word/document.xml"},
        {"word/document.xml", "styles.xml", "word/styles.xml"},
        {"word/document.xml", "./media/a.png", "word/media/a.png"},
        {"ppt/slides/slide1.xml", "../slideLayouts/slideLayout1.xml",
         "ppt/slideLayouts/slideLayout1.xml"},
        {"ppt/slides/slide1.xml", "/ppt/slides/slide2.xml", "ppt/slides/slide2.xml"},
        {"a/b.xml", "../../../c.xml", "c.xml"},   // never climbs above the root
        {"a/b.xml", "x%2Fy%zz%4", "a/x/y%zz%4"},  // bad escapes stay as written
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_target(c.source, c.target), c.part) << c.source << " + " << c.target;
    }
}

TEST(OoxmlParse, MatchesByNamespaceNeverByPrefix) {
    // Both documents say the same thing. The first binds two prefixes on the root; the second uses
    // a default namespace and declares its prefix only on the inner element. One expected list
    // must therefore fit both.
    const std::string one = "<x:a xmlns:x=\"urn:one\" xmlns:y=\"urn:two\"><y:b/>t</x:a>";
    const std::string two = "<a xmlns=\"urn:one\"><q:b xmlns:q=\"urn:two\"/>t</a>";
    const Package package = package_of({{"one.xml", one}, {"two.xml", two}});
    Recorder first, second;
    EXPECT_EQ(package.parse_part("one.xml", first), ParseEnd::finished);
    EXPECT_EQ(package.parse_part("two.xml", second), ParseEnd::finished);
    const std::vector<std::string> expected = {"start {urn:one}a", "start {urn:two}b",
                                               "end {urn:two}b", "end {urn:one}a"};
    EXPECT_EQ(first.events, expected);
    EXPECT_EQ(second.events, expected);
    EXPECT_EQ(first.text, "t");
}

// Start and end tags name their elements by URI and local name, whatever
// the URIs have in common, however many there are and wherever their scopes
// end.
TEST(OoxmlParse, NamesInEveryNamespaceAndScope) {
    std::string many = "<r xmlns=\"urn:root\"";
    std::string many_body;
    std::vector<std::string> many_events = {"start {urn:root}r"};
    // Forty prefixes and the default namespace make 41 URIs in one document. The unprefixed x
    // inside each element switches back to urn:root, so round 0 expects a start of {urn:n0}e0, a
    // start and an end of {urn:root}x, then the end of {urn:n0}e0.
    for (int k = 0; k < 40; ++k) {
        const std::string n = std::to_string(k);
        many += " xmlns:p" + n + "=\"urn:n" + n + "\"";
        many_body += "<p" + n + ":e" + n + "><x/></p" + n + ":e" + n + ">";
        many_events.insert(many_events.end(), {"start {urn:n" + n + "}e" + n, "start {urn:root}x",
                                               "end {urn:root}x", "end {urn:n" + n + "}e" + n});
    }
    many += ">" + many_body + "</r>";
    many_events.push_back("end {urn:root}r");
    // Far longer than the one-letter names that follow it, so anything left over from it in a
    // later name would show in the events.
    const std::string long_name(300, 'q');
    // An empty xmlns takes the default namespace away for c alone, so its sibling d is in urn:b
    // again. The URI of a name depends on the scope it stands in and not on the declaration seen
    // last.
    const struct {
        const char* why;
        std::string xml;
        std::vector<std::string> events;
    } cases[] = {
        {"a URI that begins another",
         "<a:x xmlns:a=\"urn:a\" xmlns:b=\"urn:ab\"><b:x/><a:y/></a:x>",
         {"start {urn:a}x", "start {urn:ab}x", "end {urn:ab}x", "start {urn:a}y", "end {urn:a}y",
          "end {urn:a}x"}},
        {"no namespace inside one and out of it again",
         "<a><b xmlns=\"urn:b\"><c xmlns=\"\"/><d/></b><e/></a>",
         {"start {}a", "start {urn:b}b", "start {}c", "end {}c", "start {urn:b}d", "end {urn:b}d",
          "end {urn:b}b", "start {}e", "end {}e", "end {}a"}},
        {"a default namespace whose scope ends, then another",
         "<a xmlns=\"urn:1\"><b xmlns=\"urn:2\"><c/></b><b xmlns=\"urn:3\"/><d/></a>",
         {"start {urn:1}a", "start {urn:2}b", "start {urn:2}c", "end {urn:2}c", "end {urn:2}b",
          "start {urn:3}b", "end {urn:3}b", "start {urn:1}d", "end {urn:1}d", "end {urn:1}a"}},
        {"a long local name, then short ones",
         "<a xmlns=\"urn:1\"><" + long_name + "><b/></" + long_name + "><c/></a>",
         {"start {urn:1}a", "start {urn:1}" + long_name, "start {urn:1}b", "end {urn:1}b",
          "end {urn:1}" + long_name, "start {urn:1}c", "end {urn:1}c", "end {urn:1}a"}},
        {"more URIs than are kept", many, many_events},
    };
    for (const auto& c : cases) {
        const Package package = package_of({{"a.xml", c.xml}});
        Recorder recorder;
        EXPECT_EQ(package.parse_part("a.xml", recorder), ParseEnd::finished) << c.why;
        EXPECT_EQ(recorder.events, c.events) << c.why;
    }
}

TEST(OoxmlParse, AttributesByNamespaceAndLocalName) {
    class AttributeProbe : public XmlHandler {
    public:
        std::vector<std::string> seen;
        void start_element(const XmlName&, const XmlAttributes& attributes) override {
            // Each element adds three entries in a fixed order: id in urn:r, id without a
            // namespace, and id in urn:other. An absent attribute is recorded as "-", so a missing
            // one cannot be mistaken for an empty one.
            seen.emplace_back(attributes.get("urn:r", "id").value_or("-"));
            seen.emplace_back(attributes.get({}, "id").value_or("-"));
            seen.emplace_back(attributes.get("urn:other", "id").value_or("-"));
        }
    };
    const Package package =
        package_of({{"a.xml", "<a xmlns:r=\"urn:r\" xmlns:s=\"urn:r\" id=\"plain\" s:id=\"q\"/>"},
                    // Names that begin the names asked for, or that they begin.
                    {"b.xml",
                     "<a xmlns:rr=\"urn:rr\" xmlns:o=\"urn:other\" i=\"1\" idx=\"2\" rr:id=\"3\" "
                     "o:idx=\"4\"/>"}});
    AttributeProbe probe;
    package.parse_part("a.xml", probe);
    // The attribute is written with the prefix s, yet it answers for urn:r because s and r are
    // bound to the same URI. An attribute without a prefix is in no namespace, whatever its
    // element is in.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"q", "plain", "-"}));
    AttributeProbe near_names;
    package.parse_part("b.xml", near_names);
    // urn:rr begins with urn:r, i begins id, and id begins idx. A lookup that compared only the
    // shorter length would find one of them; the right answer is three misses.
    EXPECT_EQ(near_names.seen, (std::vector<std::string>{"-", "-", "-"}));
}

TEST(OoxmlParse, TextAcrossChunksArrivesWhole) {
    // Longer than one parse chunk, with a multi-byte character at every place
    // a chunk might cut.
    std::string body;
    // ж takes two bytes in UTF-8 and x one, so the body is 150000 bytes long. A chunk border that
    // falls inside a ж must neither lose nor garble the character.
    for (int i = 0; i < 50000; ++i) body += "жx";
    const Package package = package_of({{"a.xml", "<a>" + body + "</a>"}});
    Recorder recorder;
    EXPECT_EQ(package.parse_part("a.xml", recorder), ParseEnd::finished);
    EXPECT_EQ(recorder.text, body);
}

TEST(OoxmlParse, Utf16PartsParse) {
    const std::string utf8 = "<a>Дом</a>";
    // UTF-16LE with its byte order mark.
    std::string utf16 = "\xFF\xFE";
    const char16_t chars[] = u"<a>Дом</a>";
    // The view stops before the terminating zero of the array; looping over the array itself would
    // add a NUL character after the root element.
    for (char16_t c : std::u16string_view(chars)) {
        // Little endian puts the low byte first: Д is U+0414 and is written as 14 04. The byte
        // order mark in front is what tells the parser the encoding, as there is no XML
        // declaration.
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    Recorder recorder;
    package_of({{"a.xml", utf16}}).parse_part("a.xml", recorder);
    EXPECT_EQ(recorder.text, "Дом");
}

TEST(OoxmlParse, StopEndsTheParseWithoutReadingTheRest) {
    class StopAtB : public XmlHandler {
    public:
        int starts = 0;
        void start_element(const XmlName& name, const XmlAttributes&) override {
            ++starts;
            // Called from inside a callback. The parse has to end there without an exception, and
            // the caller learns of it from ParseEnd::stopped.
            if (name.local == "b") stop();
        }
    };
    // Everything after <b/> is broken, and long enough to need more chunks:
    // a parse that went on would fail.
    const std::string xml = "<a><b/>" + std::string(300000, 'x') + "</wrong>";
    const Package package = package_of({{"a.xml", xml}});
    StopAtB handler;
    EXPECT_EQ(package.parse_part("a.xml", handler), ParseEnd::stopped);
    // The starts of a and b. A third one would mean that events were still delivered after stop.
    EXPECT_EQ(handler.starts, 2);
}

TEST(OoxmlParse, HandlerFailurePassesToTheCaller) {
    class Thrower : public XmlHandler {
    public:
        void start_element(const XmlName& name, const XmlAttributes&) override {
            if (name.local == "b") throw std::runtime_error("handler says no");
        }
    };
    Thrower handler;
    // The message must arrive as the handler threw it, without the "XML error in" frame that the
    // layer puts round faults of the document.
    EXPECT_EQ(error_of([&] {
                  package_of({{"a.xml", "<a><b/></a>"}}).parse_part("a.xml", handler);
              }),
              "handler says no");
}

TEST(OoxmlParse, FailureTextsSayWhatIsWrong) {
    struct Case {
        const char* why;
        std::string xml;
        const char* expected;
    };
    const Case cases[] = {
        {"mismatched tag", "<a>\n<b>\n</a>", "XML error in p.xml at line 3: mismatched tag"},
        {"empty part", "", "XML error in p.xml at line 1: no element found"},
        {"cut off", "<a><b>text", "XML error in p.xml at line 1: no element found"},
        {"two roots", "<a/><b/>", "XML error in p.xml at line 1: junk after document element"},
        {"undeclared prefix", "<x:a/>", "XML error in p.xml at line 1: unbound prefix"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        EXPECT_EQ(error_of([&] {
                      package_of({{"p.xml", c.xml}}).parse_part("p.xml", recorder);
                  }),
                  c.expected)
            << c.why;
    }
    Recorder recorder;
    // A part that is not in the package fails before any parsing, so the text names the part and
    // has no line number.
    EXPECT_EQ(error_of([&] {
                  package_of({{"p.xml", "<a/>"}}).parse_part("word/document.xml", recorder);
              }),
              "missing part word/document.xml");
}

TEST(OoxmlParse, DamagedEntryIsReported) {
    // The first entry's data starts after the 30-byte local header and the
    // name; flipping bytes inside it breaks the deflate stream or its CRC.
    const std::string text(20000, 'a');
    std::string zip = make_zip({{"p.xml", "<a>" + text + "</a>"}});
    // The name p.xml has 5 bytes, so the data starts at 35 and bytes 43 to 74 are changed. The
    // test against zip.size() is needed because 20000 equal letters deflate to very little. XOR
    // with a non-zero value alters each byte it touches.
    for (std::size_t i = 30 + 5 + 8; i < 30 + 5 + 40 && i < zip.size(); ++i) zip[i] ^= 0x5A;
    Recorder recorder;
    const std::string error =
        error_of([&] { Package::from_bytes(zip).parse_part("p.xml", recorder); });
    // rfind with position 0 tests for a prefix. The rest of the text depends on whether the
    // deflate stream or the checksum gives way first, so it is not compared.
    EXPECT_EQ(error.rfind("damaged part p.xml: ", 0), 0u) << error;
}

TEST(OoxmlParse, InflatedSizeIsCapped) {
    // Just over 3 MiB of blanks, which deflate to a small fraction of that. The limit of 1 MiB
    // must therefore be applied to the inflated size and not to the size in the archive.
    const std::string big = "<a>" + std::string(3 << 20, ' ') + "</a>";
    Limits limits;
    limits.max_part_bytes = 1 << 20;
    Recorder recorder;
    EXPECT_EQ(error_of([&] {
                  package_of({{"big.xml", big}}, limits).parse_part("big.xml", recorder);
              }),
              "part big.xml inflates to more than 1 MiB");

    // An entry whose directory claims a small size is still stopped once what
    // it inflates passes the limit.
    std::string liar = make_zip({{"big.xml", big}});
    // There is one entry, so the last central directory signature is that entry's record.
    const std::size_t central = liar.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // The uncompressed size stands at offset 22 of the local header and at offset 24 of the
    // central record. Both are set to 16, so the two agree with each other and only the data
    // contradicts them. The length 4 is passed because the bytes contain zeros.
    for (std::size_t at : {std::size_t{22}, central + 24}) liar.replace(at, 4, "\x10\0\0\0", 4);
    EXPECT_EQ(error_of([&] { Package::from_bytes(liar, limits).parse_part("big.xml", recorder); }),
              "part big.xml inflates to more than 1 MiB");

    // Parts under the part limit that together pass the package limit.
    const std::string half = "<a>" + std::string(600 << 10, ' ') + "</a>";
    // Each part holds about 600 KiB, below the part limit of 1 MiB, but two of them make about
    // 1200 KiB. The package has to add up what it inflates from one parse_part call to the next,
    // so the second part fails where the first one finished.
    limits.max_total_bytes = 1 << 20;
    const Package package = package_of({{"one.xml", half}, {"two.xml", half}}, limits);
    EXPECT_EQ(package.parse_part("one.xml", recorder), ParseEnd::finished);
    EXPECT_EQ(error_of([&] { package.parse_part("two.xml", recorder); }),
              "the package inflates to more than 1 MiB");
}

// Entries that share bytes are what a zip bomb of overlapping entries is
// made of: each is refused when it is read, and the others still read.
TEST(OoxmlParse, OverlappingEntriesAreRefused) {
    using lexavo::testing::zip_central_record;
    using lexavo::testing::zip_u16;
    using lexavo::testing::zip_u32;
    // a.xml and b.xml have the same content and names of equal length, so their sizes and
    // checksums agree. A record of one pointed at the data of the other is then wrong in nothing
    // but the sharing.
    const std::string intact =
        make_zip({{"a.xml", "<a>same</a>"}, {"b.xml", "<a>same</a>"}, {"c.xml", "<c/>"}});
    // Writes the four bytes low end first, as zip stores its numbers: 0x1234 becomes 34 12 00 00.
    const auto set_u32 = [](std::string& zip, std::size_t at, std::size_t v) {
        for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
    };
    const std::size_t a = zip_central_record(intact, "a.xml");
    const std::size_t b = zip_central_record(intact, "b.xml");
    // Offset 42 of a central record holds the position of the local header. The data follows that
    // header's 30 fixed bytes and the name, whose length stands at offset 26.
    const std::size_t a_local = zip_u32(intact, a + 42);
    const std::size_t a_data = a_local + 30 + zip_u16(intact, a_local + 26);

    std::string one_header = intact;  // b's record names a's local header and data
    set_u32(one_header, b + 42, a_local);
    std::string covering = intact;  // a's data runs over b's local header
    // Offset 20 of the central record is the compressed size. The distance from a's data to b's
    // local header, plus 1, makes a overlap that header by a single byte.
    set_u32(covering, a + 20, zip_u32(intact, b + 42) - a_data + 1);

    const struct {
        const char* name;
        const std::string& zip;
    } cases[] = {{"one local header", one_header}, {"data over a header", covering}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Package package = Package::from_bytes(c.zip);
        Recorder recorder;
        // Either part of the pair is refused and the text names the other one, so the order in
        // which they are read does not matter. c.xml shares nothing and still parses from the same
        // package.
        EXPECT_EQ(error_of([&] { package.parse_part("b.xml", recorder); }),
                  "damaged zip archive: part b.xml shares its data with a.xml");
        EXPECT_EQ(error_of([&] { package.parse_part("a.xml", recorder); }),
                  "damaged zip archive: part a.xml shares its data with b.xml");
        EXPECT_EQ(package.parse_part("c.xml", recorder), ParseEnd::finished);
    }
    // The control: equal content in two entries is allowed as long as each has bytes of its own.
    const Package package = Package::from_bytes(intact);
    for (const char* part : {"a.xml", "b.xml", "c.xml"}) {
        Recorder recorder;
        EXPECT_EQ(package.parse_part(part, recorder), ParseEnd::finished) << part;
    }
}

TEST(OoxmlParse, ExternalEntitiesAreNeverLoaded) {
    lexavo::testing::TempDir dir;
    const std::string secret = dir.write("secret.txt", "SECRET");
    const std::string general =
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>";
    const std::string parameter =
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a>x</a>";
    const std::string external_subset = "<!DOCTYPE a SYSTEM \"file://" + secret + "\"><a>x</a>";
    // The three documents name the file through an entity used in the content, through a parameter
    // entity used in the DTD, and as the external subset. Whether a parse fails or skips the
    // reference is left open, so its error is discarded; what counts is that the file's text never
    // reaches the handler.
    for (const std::string& xml : {general, parameter, external_subset}) {
        Recorder recorder;
        (void)error_of([&] { package_of({{"a.xml", xml}}).parse_part("a.xml", recorder); });
        EXPECT_EQ(recorder.text.find("SECRET"), std::string::npos) << xml;
    }
}

TEST(OoxmlParse, EntityExpansionIsRefused) {
    std::string xml = "<!DOCTYPE a [<!ENTITY e0 \"lollollollollollollollollollol\">";
    // Each entity is ten times the one before it, so e9 would expand to a thousand million copies
    // of e0 from a document of a few hundred bytes.
    for (int i = 1; i < 10; ++i) {
        xml += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) xml += "&e" + std::to_string(i - 1) + ";";
        xml += "\">";
    }
    xml += "]><a>&e9;</a>";
    Recorder recorder;
    const std::string error = error_of([&] {
        package_of({{"a.xml", xml}}).parse_part("a.xml", recorder);
    });
    EXPECT_EQ(error.rfind("XML error in a.xml at line 1: ", 0), 0u) << error;
    // Some text may be delivered before the parser refuses, so the test bounds the amount at 100
    // MiB, far below the full expansion, and does not ask for none.
    EXPECT_LT(recorder.text.size(), 100u << 20);
}

TEST(OoxmlRelationships, ListsAreBounded) {
    using lexavo::testing::pptx_package;
    using lexavo::testing::slide_xml;
    Limits limits;
    // The limit itself is still allowed: three relationships pass and the fourth is refused. The
    // package with four opens without an error, since the list is read only when relationships is
    // called.
    limits.max_list_items = 3;
    // A slide master and two slides: three relationships.
    const Package at_limit =
        Package::from_bytes(pptx_package({slide_xml(""), slide_xml("")}), limits);
    EXPECT_EQ(at_limit.relationships("ppt/presentation.xml").items().size(), 3u);
    const Package past_limit =
        Package::from_bytes(pptx_package({slide_xml(""), slide_xml(""), slide_xml("")}), limits);
    EXPECT_EQ(error_of([&] { (void)past_limit.relationships("ppt/presentation.xml"); }),
              "too many relationships in ppt/_rels/presentation.xml.rels");
}

}  // namespace
}  // namespace lexavo::ooxml

namespace lexavo {
namespace {

// Damaged copies of real and built packages, searched on several threads at
// once. The zip directory stands at the end, so every cut copy must fail; so
// must a copy with a byte changed in a part the search reads (the readers
// parse each part they read to its end). Other copies give a result line of
// their own or none, never a crash or a hang.
TEST(OoxmlDamagedCopiesConcurrency, FailWhereTheSearchMust) {
    using lexavo::testing::DamagedCopy;
    using lexavo::testing::DamagePlan;
    using lexavo::testing::docx_package;
    using lexavo::testing::Outcome;
    using lexavo::testing::pptx_package;
    using lexavo::testing::slide_xml;
    using lexavo::testing::text_paragraph;
    using lexavo::testing::text_shape;
    using lexavo::testing::zip_entry_data;
    auto read = [](const char* name) {
        return lexavo::testing::file_bytes(std::filesystem::path(LEXAVO_TEST_DATA_DIR) / "ooxml" /
                                           name);
    };
    const auto plan = [](const char* name, const char* ending, std::string bytes,
                         const char* search, std::vector<const char*> read_parts) {
        DamagePlan p{name, ending, std::move(bytes), search, 0, {}};
        // Taken from p because bytes has been moved from. With the full size as the bound, no
        // shortened copy counts as intact.
        p.intact_from = p.bytes.size();
        for (const char* part : read_parts) {
            // The half-open range of the part's data in the archive. A byte changed inside it must
            // end in a failure, since the search reads these parts to their end.
            const auto [begin, end] = zip_entry_data(p.bytes, part);
            p.spans.push_back({begin, end, Outcome::failure});
        }
        return p;
    };
    const std::vector<const char*> docx_parts = {"_rels/.rels", "word/document.xml"};
    // Each plan lists the parts its search reads. In the built .pptx the match is in slide 1, yet
    // slide 2 is listed too: damage there must fail the search although the text has already been
    // found.
    const std::vector<DamagePlan> plans = {
        plan("sample.docx", ".docx", read("sample.docx"), "granite", docx_parts),
        plan("sample.pptx", ".pptx", read("sample.pptx"), "ёлка",
             {"_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
              "ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}),
        plan("built.docx", ".docx", docx_package("<w:p><w:r><w:t>a needle here</w:t></w:r></w:p>"),
             "needle", docx_parts),
        plan("built.pptx", ".pptx",
             pptx_package({slide_xml(text_shape(text_paragraph("a needle"))),
                           slide_xml(text_shape(text_paragraph("more")))}),
             "needle",
             {"_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
              "ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}),
    };
    lexavo::testing::TempDir dir;
    struct Job {
        std::string path;
        const char* search;
        const DamagedCopy* copy;  // null: the sound file, which must match
    };
    std::vector<std::vector<DamagedCopy>> copies;
    std::vector<Job> jobs;
    for (std::size_t k = 0; k < plans.size(); ++k) {
        const DamagePlan& p = plans[k];
        copies.push_back(lexavo::testing::damaged_copies(p, 40, 12345u + k));
        jobs.push_back({dir.write(std::to_string(k) + "-sound" + p.ending, p.bytes),
                        p.search.c_str(), nullptr});
    }
    // A second loop, because the jobs keep pointers into copies, and those are taken only once
    // copies has stopped growing.
    for (std::size_t k = 0; k < plans.size(); ++k) {
        for (std::size_t i = 0; i < copies[k].size(); ++i) {
            jobs.push_back({dir.write(std::to_string(k) + "-" + std::to_string(i) + plans[k].ending,
                                      copies[k][i].bytes),
                            plans[k].search.c_str(), &copies[k][i]});
        }
    }
    constexpr std::size_t thread_count = 6;
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes jobs t, t + 6, t + 12 and so on, so each job belongs to exactly one
            // thread. The jobs are only read here and need no lock.
            for (std::size_t i = t; i < jobs.size(); i += thread_count) {
                const Job& job = jobs[i];
                // A map for each job, so that judge sees what this one file stored and nothing
                // from the other searches.
                ResultMap map;
                const SearchResult got = search_string_in_file(job.path, job.search, map);
                std::string wrong;
                if (job.copy) {
                    wrong = lexavo::testing::judge(job.copy->outcome, job.path, got, map,
                                                   "Error reading ");
                } else if (got != ResultLine::match(job.path)) {
                    wrong = "the sound file does not match";
                }
                if (!wrong.empty()) {
                    // failures is the one object the threads write in common. Wrong outcomes are
                    // collected as text and reported in one check after the threads have ended.
                    const std::lock_guard<std::mutex> lock(failures_mutex);
                    failures.push_back((job.copy ? job.copy->label : job.path) + ": " + wrong);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(failures.empty()) << failures.size() << " wrong, the first: " << failures.front();
}

}  // namespace
}  // namespace lexavo
