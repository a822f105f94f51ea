// SPDX-License-Identifier: AGPL-3.0-or-later
// The results dialog that ends a run: its window and widgets, the note and
// statistics, and the listing piece by piece with each piece's tag.

#include "results_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextEdit>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "handler_test_util.h"
#include "lexavo/result_map.h"
#include "main_window.h"
#include "pixel_test_util.h"
#include "result_handler.h"
#include "result_queue.h"

using namespace lexavo::testing;
using lexavo::MatchContext;
using lexavo::ResultMap;
using lexavo::app::ResultHandler;

namespace {

// Ends a run of one file and checks the dialog that this opens, from its geometry down to the ink
// of its note. Tests fill the shared map first where they need entries, then open_dialog counts
// the file on a worker thread and picks out the window that was added. The listing is read back as
// lines of runs, each run's tag is inferred from its character format, and both sides are turned
// into strings for comparison. A main window must be open throughout, because the handler takes
// its progress bar from there.
const QString results_title = QStringLiteral("Результаты поиска - Lexavo");
const QString divider = QString(80, QChar(0x2500));

struct Piece {
    QString text;
    QString tag;
    friend bool operator==(const Piece&, const Piece&) = default;
};
using Line = std::vector<Piece>;

// One line per text line, "text <tag>" per run, for readable mismatches.
QStringList rendered(const std::vector<Line>& lines) {
    QStringList out;
    for (const Line& line : lines) {
        QStringList runs;
        for (const Piece& p : line) runs.append(p.text + " <" + p.tag + ">");
        out.append(runs.join(QStringLiteral(" ")));
    }
    return out;
}

// The five tags of the listing, by the look each gives its pieces.
struct TagLook {
    const char* tag;
    const char* family;
    int points;
    bool bold;
    const char* foreground;
    const char* background;  // null: the area's own background
};

// No two rows agree on every attribute, so the first match in tag_of is the only possible one.
// Some differ in a single respect: "content" and "separator" are told apart by the foreground
// alone, #e2e8f0 against #718096.
const TagLook tag_looks[] = {
    {"title", "Arial", 13, true, "#f7fafc", "#4a5568"},
    {"highlight", "Arial", 11, true, "#feb2b2", "#742a2a"},
    {"content", "Consolas", 10, false, "#e2e8f0", nullptr},
    {"separator", "Consolas", 10, false, "#718096", nullptr},
    {"filepath", "Consolas", 10, true, "#90cdf4", "#2a4365"},
};

// Every attribute has to match. With a null background the format must carry no background
// property at all, so a piece explicitly painted in the area's own colour does not count as having
// none.
bool has_look(const QTextCharFormat& format, const TagLook& look) {
    const QFont font = format.font();
    const bool background_matches = look.background
                                        ? format.background().color() == QColor(look.background)
                                        : !format.hasProperty(QTextFormat::BackgroundBrush);
    return font.family() == QLatin1String(look.family) && font.pointSize() == look.points &&
           font.bold() == look.bold && format.foreground().color() == QColor(look.foreground) &&
           background_matches;
}

// The tag whose look a piece of the listing has, or a description of the
// piece's look when it has none of theirs.
QString tag_of(const QTextCharFormat& format) {
    for (const auto& look : tag_looks) {
        if (has_look(format, look)) return QString::fromLatin1(look.tag);
    }
    // A look that fits no row becomes text rather than a failure here. It travels through
    // rendered() into the comparison, so the mismatch itself says what was found, for instance "no
    // tag's look: Arial 11 pt bold, #ffffff on the area".
    const QFont font = format.font();
    return QStringLiteral("no tag's look: %1 %2 pt%3, %4 on %5")
        .arg(font.family())
        .arg(font.pointSize())
        .arg(font.bold() ? QStringLiteral(" bold") : QString())
        .arg(format.foreground().color().name())
        .arg(format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color().name()
                                                              : QStringLiteral("the area"));
}

// The text area line by line, each line as its runs of one tag. Adjacent
// pieces of the same tag read as one run.
std::vector<Line> lines_of(const QTextEdit* area) {
    std::vector<Line> lines;
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
        // A block without text has no fragments and yields an empty Line. Text that ends in a
        // newline therefore has one more empty line at the end, which the expected listings have
        // to include.
        Line line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            line.push_back({fragment.text(), tag_of(fragment.charFormat())});
        }
        lines.push_back(line);
    }
    return lines;
}

// The fixed text is joined to `before` and `after`, so those runs exist even when both are empty:
// they then read "    Контекст:..." and "...". The third line is the blank one that closes an
// entry.
std::vector<Line> entry_lines(const QString& path, const QString& before, const QString& term,
                              const QString& after) {
    return {{{QStringLiteral("📄 "), "content"}, {path, "filepath"}},
            {{QStringLiteral("    Контекст:...") + before, "content"},
             {term, "highlight"},
             {after + QStringLiteral("..."), "content"}},
            {}};
}

// How much ink `image` holds: the sum of every pixel's distance from the
// paper colour.
double ink_of(const QImage& image, QColor paper) {
    // Distances are summed instead of counting marked pixels, so the soft edge of a glyph adds
    // only its share, and the same text at another position gives nearly the same total.
    double ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ink += colour_distance(image.pixelColor(x, y), paper);
        }
    }
    return ink;
}

// The ink of `text` as the label would draw it with nothing cut off: each of
// its lines drawn whole, on a line of its own.
double ink_of_uncut(const QLabel* label, const QString& text, QColor paper) {
    const QFontMetrics fm(label->font());
    double ink = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The margins keep overhanging glyph parts inside the image. With a font height of 16 and
        // an ascent of 12, the image is 32 high and the baseline is at 20, so the text takes rows
        // 8 to 24 and has 16 pixels free on either side.
        QImage image(fm.horizontalAdvance(line) + 2 * fm.height(), 2 * fm.height(),
                     QImage::Format_RGB32);
        image.fill(paper);
        QPainter painter(&image);
        painter.setFont(label->font());
        painter.setPen(label->palette().color(label->foregroundRole()));
        painter.drawText(fm.height(), fm.height() / 2 + fm.ascent(), line);
        // Painting has to be finished before the pixels are read, so the painter is ended here and
        // not left to its destructor.
        painter.end();
        ink += ink_of(image, paper);
    }
    return ink;
}

// The number of entries the results listing holds each time it is drawn.
class ListingPaints : public QObject {
public:
    // A filter on the application sees the events of all widgets, including a dialog that does not
    // exist yet when the filter is installed. The destructor takes it off again before the object
    // goes.
    ListingPaints() { qApp->installEventFilter(this); }
    ~ListingPaints() override { qApp->removeEventFilter(this); }

    // One number per paint, in the order of painting and with repeats kept, so a single partial
    // drawing among many complete ones still shows.
    QList<int> listed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        // A text edit is painted through its viewport, so the object watched is the viewport and
        // the name is looked up on its parent. The cast gives null for a missing parent or one of
        // another type.
        auto* area = qobject_cast<QTextEdit*>(watched->parent());
        if (area != nullptr && area->objectName() == QLatin1String("text_widget") &&
            watched == area->viewport()) {
            listed.append(static_cast<int>(area->toPlainText().count(QStringLiteral("📄 "))));
        }
        // False lets the event go on to its widget, so watching does not change what is drawn.
        return false;
    }
};

}  // namespace

// One object of this class runs all the tests, so the map outlives each of them and has to be
// emptied in between. Tests store their entries in it before they open a dialog.
class ResultsDialogTest : public QObject {
    Q_OBJECT

    ResultMap map;

    // The run's total is 1, so a single completed file is enough to end it. The progress bar comes
    // from the root window, which init must have opened before.
    std::shared_ptr<ResultHandler> make_handler(const std::string& search_string = "term") {
        return std::make_shared<ResultHandler>(std::make_shared<lexavo::ResultQueue>(),
                                               lexavo::app::root()->progress_bar(), 1,
                                               search_string, map);
    }

    // Counts the run's one file on a worker thread, which opens the dialog.
    QWidget* open_dialog(const std::string& search_string = "term") {
        // Dialogs of several runs share one title, so the new one is found by taking the windows
        // that were there before out of those there afterwards. No new window, or more than one,
        // gives null, as does a failed worker call.
        const QList<QWidget*> before = windows_titled(results_title);
        auto handler = make_handler(search_string);
        if (!on_worker([&] { handler->doc_file_completed(); })) return nullptr;
        QList<QWidget*> opened = windows_titled(results_title);
        for (QWidget* w : before) opened.removeOne(w);
        return opened.size() == 1 ? opened[0] : nullptr;
    }

private slots:
    void init() {
        map.clear();
        QVERIFY(open_main_window());
    }

    // Runs after a failed test too, so windows left open by one test are not found by title in the
    // next.
    void cleanup() { close_all_windows(); }

    void dialogReplacesTheProgressWindow() {
        auto handler = make_handler();
        // The guarded pointer turns null only when the window is destroyed, so a progress window
        // that is merely hidden would fail the test. The wait allows for a deletion that happens
        // later in the event loop.
        QPointer<QWidget> progress = handler->debug_window();
        QVERIFY(on_worker([&] { handler->doc_file_completed(); }));
        QTRY_VERIFY(progress.isNull());
        QCOMPARE(windows_titled(results_title).size(), 1);
    }

    void windowAndWidgetsTakeTheirPlacesAndLooks() {
        map.store("/d/a.txt", {"", "term", ""});
        // Two blanks between the words show whether the note keeps the search string as given or
        // squeezes its white space.
        QWidget* top = open_dialog("мир  труд");
        QVERIFY(top);
        QVERIFY(QTest::qWaitForWindowExposed(top));
        QCOMPARE(top->objectName(), QStringLiteral("top_final"));
        QCOMPARE(top->parentWidget(), lexavo::app::root());
        QCOMPARE(top->size(), QSize(800, 800));
        QCOMPARE(top->pos(), QPoint(200, 200));
        QVERIFY(!top->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(top->windowModality(), Qt::NonModal);

        auto* title = top->findChild<QLabel*>("title_label");
        auto* info = top->findChild<QLabel*>("info_label");
        auto* stats_frame = top->findChild<QGroupBox*>("stats_frame");
        auto* stats = top->findChild<QLabel*>("stats_label");
        auto* results_frame = top->findChild<QGroupBox*>("results_frame");
        auto* area = top->findChild<QTextEdit*>("text_widget");
        auto* close = top->findChild<QPushButton*>("close_button");
        QVERIFY(title && info && stats_frame && stats && results_frame && area && close);
        // The geometry checks below need the widgets in their final places, so the test first
        // waits for the close button to show.
        QTRY_VERIFY(close->isVisible());

        QCOMPARE(title->text(), QStringLiteral("Поиск успешно завершен!"));
        struct LabelLook {
            QLabel* label;
            int points;
            bool bold;
        };
        for (const LabelLook& l : {LabelLook{title, 14, true}, LabelLook{info, 10, false},
                                   LabelLook{stats, 10, false}}) {
            QCOMPARE(l.label->font().family(), QStringLiteral("Arial"));
            QCOMPARE(l.label->font().pointSize(), l.points);
            QCOMPARE(l.label->font().bold(), l.bold);
            QCOMPARE(l.label->palette().color(l.label->foregroundRole()), QColor("#ffffff"));
        }

        // The search string twice, exactly as the run holds it; the middle
        // line is 20 blanks.
        QCOMPARE(info->text(),
                 QStringLiteral("Поскольку для перечисления всего недостаточно места, а также "
                                "для сокращения времени поиска, мы перечислим здесь только "
                                "первую 'мир  труд'.\n                    \nОбратите внимание, "
                                "что строк мир  труд может быть несколько. Откройте файлы ниже "
                                "вручную, чтобы найти более подробную информацию."));
        QCOMPARE(info->text().split('\n')[1], QString(20, ' '));
        QVERIFY(info->wordWrap());
        QVERIFY(info->alignment().testFlag(Qt::AlignHCenter));
        QVERIFY(info->width() <= 700);

        QCOMPARE(stats_frame->title(), QStringLiteral("Статистика поиска"));
        QCOMPARE(stats->text(), QStringLiteral("Всего файлов с совпадениями: 1"));
        QCOMPARE(results_frame->title(), QStringLiteral("Подробные результаты"));

        QCOMPARE(area->font().family(), QStringLiteral("Consolas"));
        QCOMPARE(area->font().pointSize(), 10);
        QCOMPARE(area->palette().color(QPalette::Base), QColor("#2d3748"));
        QCOMPARE(area->palette().color(QPalette::Text), QColor("#e2e8f0"));
        QCOMPARE(area->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QVERIFY(!area->isReadOnly());

        QCOMPARE(close->text(), QStringLiteral("Закрыть результаты"));
        QCOMPARE(close->property("color_role").toString(), QStringLiteral("danger"));

        // Top to bottom in the order placed; the statistics frame spans the
        // width, the text area takes the spare height, the button is centred.
        const auto top_of = [top](QWidget* w) { return w->mapTo(top, QPoint(0, 0)).y(); };
        QVERIFY(top_of(title) < top_of(info));
        QVERIFY(top_of(info) < top_of(stats_frame));
        QVERIFY(top_of(stats_frame) < top_of(results_frame));
        QVERIFY(top_of(results_frame) + results_frame->height() <= top_of(close));
        // A margin of 20 on either side of the 800 wide window leaves 760.
        QCOMPARE(stats_frame->width(), 800 - 2 * 20);
        QVERIFY(results_frame->height() > 400);
        const int close_centre = close->mapTo(top, QPoint(close->width() / 2, 0)).x();
        // One pixel of tolerance covers odd widths. A button 151 wide leaves 649 to share out; if
        // it starts at 324, its centre is computed as 324 + 75 = 399.
        QVERIFY(qAbs(close_centre - 400) <= 1);
    }

    void noteIsShownWholeWithinTheWrapLength_data() {
        QTest::addColumn<QString>("search_string");
        QTest::newRow("words") << QStringLiteral("договор аренды");
        // No blank and no other place to break a line.
        QTest::newRow("160 letters without a blank") << QString(160, QChar(0x0436));
        QTest::newRow("a long word among short ones")
            << QStringLiteral("на ") + QString(200, QLatin1Char('x')) + QStringLiteral(" и");
    }

    // Runs once for each row of the data function above, with a new dialog each time.
    void noteIsShownWholeWithinTheWrapLength() {
        QFETCH(QString, search_string);
        QWidget* top = open_dialog(search_string.toStdString());
        QVERIFY(top);
        QVERIFY(QTest::qWaitForWindowExposed(top));
        auto* info = top->findChild<QLabel*>("info_label");
        QTRY_VERIFY(top->findChild<QPushButton*>("close_button")->isVisible());
        QVERIFY(info->width() <= 700);
        const QRect in_dialog(info->mapTo(top, QPoint(0, 0)), info->size());
        QVERIFY(top->rect().contains(in_dialog));
        // Every glyph is drawn: the label holds as much ink as its lines drawn
        // whole, none cut off at its sides or its bottom.
        const QImage shown = info->grab().toImage();
        // The corner pixel stands for the background, which holds as long as no glyph reaches the
        // label's top left corner.
        const QColor paper = shown.pixelColor(0, 0);
        const double drawn = ink_of(shown, paper);
        const double whole = ink_of_uncut(info, info->text(), paper);
        // Wrapping moves glyphs but leaves their ink nearly unchanged, so the label can be
        // compared with unwrapped lines. If those hold 10000, the label must hold between 9500 and
        // 10500: less means text was cut off, more means something besides the text was drawn.
        QVERIFY2(drawn > 0.95 * whole && drawn < 1.05 * whole,
                 qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(whole)));
    }

    void emptyMapShowsTheTwoNoMatchLines() {
        QWidget* top = open_dialog();
        QVERIFY(top);
        QCOMPARE(top->findChild<QLabel*>("stats_label")->text(),
                 QStringLiteral("Всего файлов с совпадениями: 0"));
        auto* area = top->findChild<QTextEdit*>("text_widget");
        QCOMPARE(area->toPlainText(),
                 QStringLiteral("🔍 Совпадения по поисковому запросу не найдены.\n"
                                "   Попробуйте использовать другой поисковый запрос или проверьте "
                                "выбор файла.\n"));
        // The second message ends in a newline, which opens the empty third line. The title still
        // reports success, as checked below, since finding nothing is not a failed search.
        const std::vector<Line> expected = {
            {{QStringLiteral("🔍 Совпадения по поисковому запросу не найдены."), "title"}},
            {{QStringLiteral("   Попробуйте использовать другой поисковый запрос или проверьте "
                             "выбор файла."),
              "content"}},
            {}};
        QCOMPARE(rendered(lines_of(area)), rendered(expected));
        QCOMPARE(top->findChild<QLabel*>("title_label")->text(),
                 QStringLiteral("Поиск успешно завершен!"));
    }

    void oneEntryIsThreeLinesWithoutDivider() {
        map.store("/d/my notes.txt", {"the quick ", "fox", " jumps"});
        QWidget* top = open_dialog("fox");
        QVERIFY(top);
        auto* area = top->findChild<QTextEdit*>("text_widget");
        QCOMPARE(area->toPlainText(),
                 QStringLiteral("📄 /d/my notes.txt\n    Контекст:...the quick fox jumps...\n\n"));
        std::vector<Line> expected = entry_lines("/d/my notes.txt", "the quick ", "fox", " jumps");
        // The text holds three newlines and so four lines: path, context, the entry's blank line
        // and the empty one after the last newline. entry_lines supplies only the first three.
        expected.push_back({});
        QCOMPARE(rendered(lines_of(area)), rendered(expected));
    }

    void threeEntriesWithTwoDividersAndAWorkbook() {
        map.store("/d/a.txt", {"", "term", " at the start"});
        map.store("/d/b.xlsx", lexavo::workbook_match_context("term", "Лист1"));
        // The stored text is in capitals while the search string is not; the listing must show the
        // match as it was stored.
        map.store("/d/c.pdf", {"before ", "TERM", ""});
        QWidget* top = open_dialog();
        QVERIFY(top);
        QCOMPARE(top->findChild<QLabel*>("stats_label")->text(),
                 QStringLiteral("Всего файлов с совпадениями: 3"));
        auto* area = top->findChild<QTextEdit*>("text_widget");

        std::vector<Line> expected = entry_lines("/d/a.txt", "", "term", " at the start");
        // Dividers stand between entries, after the blank line of the one before, and none follows
        // the last. Three entries thus make 9 lines, 2 dividers and the final empty line, 12 in
        // all.
        expected.push_back({{divider, "separator"}});
        for (auto& l : entry_lines("/d/b.xlsx", QStringLiteral("Нашел первый "), "term",
                                   QStringLiteral(" в sheet Лист1.")))
            expected.push_back(l);
        expected.push_back({{divider, "separator"}});
        for (auto& l : entry_lines("/d/c.pdf", "before ", "TERM", "")) expected.push_back(l);
        expected.push_back({});
        QCOMPARE(rendered(lines_of(area)), rendered(expected));
        // The workbook's context line ends in four full stops.
        QVERIFY(area->toPlainText().contains(
            QStringLiteral("\n    Контекст:...Нашел первый term в sheet Лист1....\n")));
    }

    void longListingIsCompleteAndShowsItsStart() {
        constexpr int entries = 450;
        for (int i = 0; i < entries; ++i) {
            map.store("/d/" + std::to_string(i) + ".txt", {"a ", "term", " b"});
        }
        QWidget* top = open_dialog();
        QVERIFY(top);
        QVERIFY(QTest::qWaitForWindowExposed(top));
        auto* area = top->findChild<QTextEdit*>("text_widget");
        const QString text = area->toPlainText();
        QCOMPARE(text.count(QStringLiteral("📄 ")), entries);
        QCOMPARE(text.count(divider), entries - 1);
        QCOMPARE(top->findChild<QLabel*>("stats_label")->text(),
                 QStringLiteral("Всего файлов с совпадениями: ") + QString::number(entries));
        QVERIFY(text.startsWith(QStringLiteral("📄 /d/0.txt\n")));
        // Ending with 449 shows that entries are listed in the order stored. Sorted by path as
        // text, 99.txt would come last.
        QVERIFY(text.endsWith(QStringLiteral("📄 /d/449.txt\n    Контекст:...a term b...\n\n")));
        // Lets pending events run first, so that a scroll done late would already show in the
        // value read next.
        QTest::qWait(20);
        QCOMPARE(area->verticalScrollBar()->value(), 0);
    }

    void listingComesFromOneConsistentCopyOfTheMap() {
        // Another run keeps clearing the map and storing p0..p4 in order, so
        // every consistent state is a prefix of that order.
        std::atomic<bool> stop = false;
        // The writer never pauses, so dialogs are built at arbitrary points of its cycle, with
        // anything from no entry to all five in the map.
        std::thread writer([&] {
            while (!stop) {
                map.clear();
                for (int i = 0; i < 5; ++i) {
                    map.store("p" + std::to_string(i), {"", "t", ""});
                }
            }
        });
        for (int round = 0; round < 15; ++round) {
            QWidget* top = open_dialog();
            QVERIFY(top);
            const QString text = top->findChild<QTextEdit*>("text_widget")->toPlainText();
            const QString stats = top->findChild<QLabel*>("stats_label")->text();
            const int listed = text.count(QStringLiteral("📄 "));
            // The count and the listing must come from the same state of the map. Reading it once
            // for each would let the writer change it in between, and the two numbers could
            // differ.
            QCOMPARE(stats,
                     QStringLiteral("Всего файлов с совпадениями: ") + QString::number(listed));
            // Rebuilds the text that a map holding the first `listed` entries must give. For two
            // entries that is p0, a divider, then p1; a gap or another order would not match.
            QString prefix;
            for (int i = 0; i < listed; ++i) {
                if (i > 0) prefix += divider + '\n';
                prefix += QStringLiteral("📄 p%1\n    Контекст:...t...\n\n").arg(i);
            }
            // With nothing listed the area holds the no-match message instead, which this loop
            // does not build.
            if (listed > 0) QCOMPARE(text, prefix);
            top->close();
        }
        // The flag has to be set before the join, since the writer's loop ends on nothing else.
        stop = true;
        writer.join();
    }

    void closeButtonClosesOnlyItsDialog() {
        // Both dialogs are open at once under the same title, so a button that closed windows by
        // title or closed them all would take the first one or the main window with it.
        QPointer<QWidget> first = open_dialog();
        QPointer<QWidget> second = open_dialog();
        QVERIFY(first && second);
        QTRY_VERIFY(second->findChild<QPushButton*>("close_button")->isVisible());
        QTest::mouseClick(second->findChild<QPushButton*>("close_button"), Qt::LeftButton);
        QTRY_VERIFY(second.isNull());
        QVERIFY(first && first->isVisible());
        QVERIFY(lexavo::app::root()->isVisible());
    }

    void theListingAppearsWhole() {
        // Every time the listing is drawn it holds all of its entries or none.
        constexpr int entries = 450;
        for (int i = 0; i < entries; ++i) {
            map.store("/d/" + std::to_string(i) + ".txt", {"a ", "term", " b"});
        }
        // Must exist before the dialog is opened, or its first drawings would be missed.
        ListingPaints paints;
        QWidget* top = open_dialog();
        QVERIFY(top);
        QVERIFY(QTest::qWaitForWindowExposed(top));
        QTRY_VERIFY(paints.listed.contains(entries));
        // The two permitted counts are taken out, and whatever remains is a drawing of a partly
        // filled listing. For the message, value(0) gives the first such count, or 0 when the list
        // is empty.
        paints.listed.removeAll(entries);
        paints.listed.removeAll(0);
        QVERIFY2(paints.listed.isEmpty(),
                 qPrintable(QStringLiteral("drawn with %1 entries").arg(paints.listed.value(0))));
    }

    void rightClickInTheListingOpensOneMenu() {
        QWidget* top = open_dialog();
        QVERIFY(top);
        QVERIFY(QTest::qWaitForWindowExposed(top));
        QWidget* viewport = top->findChild<QTextEdit*>("text_widget")->viewport();
        // Platforms differ in whether the press or the release asks for a context menu, so both
        // are sent. Requiring exactly one menu also catches a second one opened by the other
        // event.
        QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QTRY_COMPARE(open_menus().size(), 1);
    }
};

LEXAVO_HANDLER_TEST_MAIN(ResultsDialogTest)
#include "results_dialog_test.moc"
