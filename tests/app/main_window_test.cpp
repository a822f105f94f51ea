// SPDX-License-Identifier: AGPL-3.0-or-later
// The main window: its settings, its widgets and their cells, placement on
// resize, the progress bar's rules, the folder picker, the guard around the
// handlers, and the end of the event loop when the window closes.

#include "main_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "program.h"
#include "progress_bar.h"
#include "run_threads.h"
#include "theme.h"
#include "window_test_util.h"

using namespace lexavo::app;

namespace {

// One grid position as cell_of() reads it back. The padding is the contents margins of the small
// layout that wraps the widget inside its grid cell, and the alignment is the widget's own within
// that layout.
struct Cell {
    int row, column, column_span;
    QMargins padding;
    Qt::Alignment alignment;
};

// Where `widget` stands in its frame's grid.
std::optional<Cell> cell_of(QWidget* widget) {
    // The widget must have a parent. A parent without a layout, or with one that is not a grid,
    // gives nullopt.
    auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout());
    if (!grid) return std::nullopt;
    for (int i = 0; i < grid->count(); ++i) {
        // A grid item that holds a widget directly has no layout here and is skipped, so a widget
        // placed without its wrapping layout counts as not found.
        QLayout* cell = grid->itemAt(i)->layout();
        if (!cell || cell->indexOf(widget) < 0) continue;
        int row, column, row_span, column_span;
        // The grid reports the position of the wrapping layout, which is the widget's cell. The
        // row span is read because the call demands it, and is then dropped.
        grid->getItemPosition(i, &row, &column, &row_span, &column_span);
        return Cell{row, column, column_span, cell->contentsMargins(),
                    cell->itemAt(cell->indexOf(widget))->alignment()};
    }
    return std::nullopt;
}

// Looks through all descendants of the main window. Gives null when there is no main window, or
// when no child has both this name and this type, so callers check the result or fail on it.
template <class T>
T* find(const char* name) {
    return root() ? root()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// The icon that the window system shows for `window`.
QIcon shown_icon(QWidget* window) {
    // A widget has no window handle until its native window has been created. Such a widget yields
    // a null icon, so a window must be shown before "it has no icon" means anything.
    return window->windowHandle() ? window->windowHandle()->icon() : QIcon();
}

// Opens the program's own folder picker and hands it to `look` while it is
// on screen, then cancels it.
void with_folder_picker(const std::function<void(QFileDialog*)>& look) {
    // An empty picker function selects the built-in dialog, replacing a stub that a test may have
    // installed.
    set_folder_picker({});
    bool seen = false;
    // Queued before browse_directory() is called, because that call does not return while the
    // dialog is open. The timer fires inside the dialog's own event loop, finds the dialog among
    // the top-level windows and ends it.
    QTimer::singleShot(0, [&] {
        QFileDialog* picker = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) picker = d;
        }
        if (!picker) return;
        seen = true;
        // `look` is skipped when the dialog does not get exposed in time, while `seen` is already
        // true. Callers therefore start from values that fail their checks if `look` never ran.
        if (QTest::qWaitForWindowExposed(picker)) look(picker);
        // Without this the dialog would stay open and browse_directory() would not return.
        picker->reject();
    });
    root()->browse_directory();
    // A failure here is recorded, but leaves just this helper; the calling test goes on with its
    // next line.
    QVERIFY(seen);
}

// The part of `child` that lies over `other`, in `window`'s coordinates.
QRect overlap_in(QWidget* window, QWidget* child, QWidget* other) {
    // Both rectangles are mapped to the same window first, since geometry() is relative to each
    // widget's own parent and the two may be nested at different depths. Widgets that do not touch
    // give an empty rectangle.
    const QRect a(child->mapTo(window, QPoint(0, 0)), child->size());
    const QRect b(other->mapTo(window, QPoint(0, 0)), other->size());
    return a.intersected(b);
}

}  // namespace

// Each test function, and each row of a data-driven one, gets a freshly built main window from
// init() and loses it in cleanup(). A test that deletes the window itself must open another or
// leave root() null, which cleanup() accepts.
class MainWindowTest : public QObject {
    Q_OBJECT

    // Presses of the search button since the window was built.
    int searches_started_ = 0;

    // The count starts again with each window, so presses in an earlier one do not leak into a
    // test. The callback refers to this object, which outlives the windows built here.
    bool open_window() {
        searches_started_ = 0;
        return lexavo::testing::open_main_window([this] { ++searches_started_; });
    }

private slots:
    // Qt Test calls this once, ahead of the first init(), so the setup is in place before any
    // window is built.
    void initTestCase() { lexavo::testing::use_program_setup(); }

    void init() {
        set_folder_picker({});
        QVERIFY(open_window());
    }

    void cleanup() {
        // Deleting null is harmless, so this also holds after a test that has already destroyed
        // its window.
        delete root();
        // browse_directory() installs a stub that refers to its local variables. Dropping it here
        // keeps a later test from calling into a stack frame that is gone.
        set_folder_picker({});
    }

    void window_settings() {
        QCOMPARE(root()->objectName(), QStringLiteral("root"));
        QCOMPARE(root()->windowTitle(), QStringLiteral("Lexavo"));
        QCOMPARE(root()->size(), QSize(800, 720));
        // The position is that of the outer frame with any title bar, not of the client area that
        // geometry() would give.
        QCOMPARE(root()->frameGeometry().topLeft(), QPoint(100, 100));
        QCOMPARE(root()->minimumSize(), QSize(0, 0));
        QCOMPARE(root()->maximumSize(), QSize(1920, 1080));
        QCOMPARE(root()->windowOpacity(), 1.0);
        QVERIFY(root()->isVisible());
        QVERIFY(!shown_icon(root()).isNull());
        QVERIFY(shown_icon(root()).availableSizes().contains(QSize(255, 256)));
    }

    void only_the_main_window_has_the_icon() {
        QVERIFY(!shown_icon(root()).isNull());
        // Any other window of the program, as the run's windows are made.
        auto* other = new QWidget(root(), Qt::Window);
        // Showing the window creates its native handle. Without one shown_icon() returns a null
        // icon and the check below would pass for the wrong reason. The main window owns this one,
        // so cleanup() removes it too.
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        QVERIFY(shown_icon(other).isNull());
        // Starts as true so that the test fails if the callback never runs.
        bool picker_has_icon = true;
        with_folder_picker(
            [&](QFileDialog* picker) { picker_has_icon = !shown_icon(picker).isNull(); });
        QVERIFY(!picker_has_icon);
        // Checked again at the end, because opening the other windows must not have cost the main
        // window its icon.
        QVERIFY(!shown_icon(root()).isNull());
    }

    void picker_buttons_are_drawn_whole() {
        // The picker's size grip sits over the corner of its Cancel button;
        // the grip must not paint the window's background there.
        QRect corner;
        QImage shot;
        with_folder_picker([&](QFileDialog* picker) {
            auto* grip = picker->findChild<QSizeGrip*>();
            auto* buttons = picker->findChild<QDialogButtonBox*>();
            // Both early returns leave `corner` empty, which the first check after the picker
            // closes reports as a failure.
            if (!grip || !buttons) return;
            QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
            if (!cancel || !grip->isVisible()) return;
            // Taken in the picker's coordinates, the same ones the grabbed image uses, so `corner`
            // indexes straight into `shot`.
            corner = overlap_in(picker, grip, cancel);
            // Copied while the dialog is still up; the image stays valid after the dialog has
            // closed, and the counting is done on the copy.
            shot = picker->grab().toImage();
        });
        QVERIFY2(!corner.isEmpty(), "the grip no longer overlaps the Cancel button");
        const QColor face(solar::primary), background(solar::bg);
        int face_pixels = 0, background_pixels = 0;
        // QRect::bottom() and right() name the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = corner.top(); y <= corner.bottom(); ++y) {
            for (int x = corner.left(); x <= corner.right(); ++x) {
                const QRgb px = shot.pixel(x, y);
                // Colours are compared exactly. A pixel of the grip's own lines or of a blended
                // edge matches neither colour and is left out of both counts.
                if (px == face.rgb()) ++face_pixels;
                if (px == background.rgb()) ++background_pixels;
            }
        }
        // One background pixel is enough to fail. Some button colour is required as well, so a
        // corner painted in an unrelated colour does not pass.
        QVERIFY2(background_pixels == 0 && face_pixels > 0,
                 qPrintable(QStringLiteral("%1 background and %2 face pixels of %3")
                                .arg(background_pixels)
                                .arg(face_pixels)
                                .arg(corner.width() * corner.height())));
    }

    // One row for each widget in the two frames. Rows and columns count from 0: the labels stand
    // in column 0, the entries in column 1, and the search button in column 1 beneath them. The
    // result area lies in the second frame and spans two columns.
    void widgets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("span");
        QTest::addColumn<QMargins>("padding");
        QTest::addColumn<bool>("left_aligned");
        const QString input = QStringLiteral("frame"), result = QStringLiteral("frame1");
        QTest::newRow("label_directory")
            << "label_directory"
            << "QLabel" << input << "Каталог:" << 0 << 0 << 1 << QMargins(20, 20, 20, 20) << true;
        QTest::newRow("entry_directory")
            << "entry_directory"
            << "QLineEdit" << input << "" << 0 << 1 << 1 << QMargins(5, 0, 5, 0) << false;
        QTest::newRow("button_browse") << "button_browse"
                                       << "QPushButton" << input << "Просматривать" << 0 << 2 << 1
                                       << QMargins(5, 0, 5, 0) << false;
        QTest::newRow("label_search_string") << "label_search_string"
                                             << "QLabel" << input << "Поисковые слова:" << 1 << 0
                                             << 1 << QMargins(20, 0, 20, 0) << true;
        QTest::newRow("entry_search_string")
            << "entry_search_string"
            << "QLineEdit" << input << "" << 1 << 1 << 1 << QMargins(5, 0, 5, 0) << false;
        QTest::newRow("button_search")
            << "button_search"
            << "QPushButton" << input << "Поиск" << 2 << 1 << 1 << QMargins(0, 10, 0, 10) << false;
        QTest::newRow("text_results")
            << "text_results"
            << "QTextEdit" << result << "" << 3 << 0 << 2 << QMargins(30, 10, 30, 10) << false;
    }

    void widgets() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, frame);
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, span);
        QFETCH(QMargins, padding);
        QFETCH(bool, left_aligned);
        auto* widget = root()->findChild<QWidget*>(name);
        QVERIFY(widget);
        // Compares the exact class name, where a cast would also accept a subclass. A field
        // replaced by a derived class with its own meta-object fails here.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(widget->parentWidget()->objectName(), frame);
        QVERIFY(widget->isVisible());
        // Stays empty for a class not handled below. For the rows with text, that would then fail
        // the comparison.
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(widget)) shown = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(widget)) shown = e->text();
        if (auto* b = qobject_cast<QPushButton*>(widget)) shown = b->text();
        if (auto* t = qobject_cast<QTextEdit*>(widget)) shown = t->toPlainText();
        QCOMPARE(shown, text);
        const auto cell = cell_of(widget);
        // Must come before the fields are read: cell_of() gives nullopt for a widget outside a
        // grid, and reading an empty optional is undefined.
        QVERIFY(cell);
        QCOMPARE(cell->row, row);
        QCOMPARE(cell->column, column);
        QCOMPARE(cell->column_span, span);
        QCOMPARE(cell->padding, padding);
        // Tests the single left flag, so a left alignment combined with a vertical one still
        // counts as left.
        QCOMPARE(bool(cell->alignment & Qt::AlignLeft), left_aligned);
    }

    // Ties the typed accessors to the object names that the other tests search by, so both routes
    // reach the same objects.
    void accessors_give_the_named_widgets() {
        QCOMPARE(root()->entry_directory(), find<QLineEdit>("entry_directory"));
        QCOMPARE(root()->entry_search_string(), find<QLineEdit>("entry_search_string"));
        QCOMPARE(root()->text_results(), find<QTextEdit>("text_results"));
        QCOMPARE(root()->progress_bar(), find<QProgressBar>("progress_bar"));
        // The bar is a direct child of the main window, outside both frames, so its coordinates in
        // the placement test are window coordinates.
        QCOMPARE(root()->progress_bar()->parentWidget(), root());
    }

    void frames_and_note() {
        auto* frame = find<QGroupBox>("frame");
        auto* frame1 = find<QGroupBox>("frame1");
        auto* note = find<QLabel>("label");
        // All three pointers are checked together before the first is used, since find() returns
        // null for a missing widget.
        QVERIFY(frame && frame1 && note);
        QCOMPARE(frame->title(),
                 QStringLiteral("поиск слов из файлов, заканчивающихся на .txt, .pdf, .docx, "
                                ".xlsx, .xls, .html, .csv, .pptx, .doc, .ppt"));
        QCOMPARE(frame1->title(), QStringLiteral("Результаты поиска следующие:"));
        QCOMPARE(frame->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(frame1->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(note->parentWidget(), root());
        QCOMPARE(note->text(),
                 QStringLiteral("При поиске в файлах старых форматов, таких как .ppt или .doc, "
                                "на вашем компьютере должен быть установлен Microsoft Office "
                                "или WPS."));
        // The colour roles are read from a property on each widget, so this checks which role was
        // assigned and not which colour is painted.
        QCOMPARE(note->property("color_role").toString(), QStringLiteral("light"));
        QCOMPARE(find<QPushButton>("button_browse")->property("color_role").toString(),
                 QStringLiteral("primary"));
        QCOMPARE(find<QPushButton>("button_search")->property("color_role").toString(),
                 QStringLiteral("warning"));
    }

    void note_is_fully_visible_at_the_default_size() {
        QCOMPARE(root()->size(), QSize(800, 720));
        auto* note = find<QLabel>("label");
        QVERIFY(root()->rect().contains(note->geometry()));
        // The geometry check above would still pass if another widget covered the note. The
        // visible region shrinks when something overlaps or clips it, so it must equal the whole
        // label.
        QCOMPARE(note->visibleRegion(), QRegion(note->rect()));
        // A label can be wholly visible and still cut its own text, so the inner width is compared
        // with the width of the text set on one line.
        QVERIFY2(note->contentsRect().width() >=
                     QFontMetrics(note->font()).horizontalAdvance(note->text()),
                 qPrintable(QString::number(note->width())));
    }

    void rows_keep_their_height_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide and low") << QSize(1000, 500);
        QTest::newRow("small") << QSize(400, 300);
        QTest::newRow("largest") << QSize(1920, 1080);
    }

    void rows_keep_their_height() {
        // The grids start at their frames' top-left corners and keep each row
        // and column as large as its content, whatever the frame's size: what
        // does not fit is cut off at the frame's bottom and right edges.
        QFETCH(QSize, size);
        const QStringList names = {"label_directory",     "entry_directory",     "button_browse",
                                   "label_search_string", "entry_search_string", "button_search",
                                   "text_results"};
        // Geometry is relative to the parent frame, so a frame that moves with the window does not
        // disturb the comparison; only a shift or resize within the grid does.
        QMap<QString, QRect> at_start;
        for (const QString& name : names)
            at_start[name] = find<QWidget>(qPrintable(name))->geometry();
        root()->resize(size);
        // A resize may reach the window after the call has returned, so this serves events and
        // retries until the size matches.
        QTRY_COMPARE(root()->size(), size);
        for (const QString& name : names) {
            QCOMPARE(find<QWidget>(qPrintable(name))->geometry(), at_start[name]);
        }
        // The first row is whole in the frame even at the low sizes.
        auto* label = find<QLabel>("label_directory");
        // At 400x300 the first frame is just 90 pixels high, as the "small" row of the placement
        // test gives it, yet its first row must not be clipped.
        QCOMPARE(label->visibleRegion(), QRegion(label->rect()));
        QVERIFY(label->height() >= label->sizeHint().height());
    }

    void text_fields_are_sized_in_characters() {
        for (QLineEdit* entry : {root()->entry_directory(), root()->entry_search_string()}) {
            // The widths depend on the font, so the limits are built from its average character
            // width. At 8 pixels a character, an entry may measure 400 to 430 pixels.
            const int chars = QFontMetrics(entry->font()).averageCharWidth();
            // 50 characters of text plus the entry's frame and padding.
            QVERIFY2(entry->width() >= 50 * chars && entry->width() <= 50 * chars + 30,
                     qPrintable(QString::number(entry->width())));
        }
        const QFontMetrics fm(root()->text_results()->font());
        // The viewport leaves out the scroll bar and the border, so this measures the space for
        // text itself.
        const int text_width = root()->text_results()->viewport()->width();
        QVERIFY2(text_width >= 70 * fm.averageCharWidth() &&
                     text_width <= 70 * fm.averageCharWidth() + 20,
                 qPrintable(QString::number(text_width)));
        const int text_height = root()->text_results()->viewport()->height();
        // At least twelve whole lines but not a thirteenth: with a line spacing of 16 pixels, 192
        // to 207 pixels pass.
        QVERIFY2(text_height >= 12 * fm.lineSpacing() && text_height < 13 * fm.lineSpacing(),
                 qPrintable(QString::number(text_height)));
    }

    void result_area_settings() {
        QTextEdit* results = root()->text_results();
        QVERIFY(!results->isReadOnly());
        QCOMPARE(results->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(results->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QCOMPARE(results->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(results->verticalScrollBar()->isVisible());
        // Places the scroll bar to the right of the text and not over it. Its policy keeps it
        // visible even now, while the area is empty.
        QVERIFY(results->verticalScrollBar()->mapTo(results, QPoint(0, 0)).x() >=
                results->viewport()->geometry().right());
        QVERIFY(!root()->entry_directory()->isReadOnly());
        QVERIFY(!root()->entry_search_string()->isReadOnly());
        // Typed text goes in.
        QTest::keyClicks(results, QStringLiteral("abc"));
        QCOMPARE(results->toPlainText(), QStringLiteral("abc"));
    }

    // The frames follow fixed shares of the window: left 0.09 and width 0.83 of its width, tops at
    // 0.1 and 0.45 and heights of 0.3 and 0.4 of its height. The bar's centre is at half the width
    // and 0.9 of the height. For 800x720 that gives 72, 664, 72, 324, 216, 288 and (400, 648). The
    // note ends 10 pixels above the bottom edge at each size.
    void placement_follows_the_window_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("frame1");
        QTest::addColumn<QPoint>("bar_centre");
        QTest::addColumn<int>("note_bottom");
        QTest::newRow("start") << QSize(800, 720) << QSize(800, 720) << QRect(72, 72, 664, 216)
                               << QRect(72, 324, 664, 288) << QPoint(400, 648) << 710;
        QTest::newRow("wide and low")
            << QSize(1000, 500) << QSize(1000, 500) << QRect(90, 50, 830, 150)
            << QRect(90, 225, 830, 200) << QPoint(500, 450) << 490;
        QTest::newRow("small") << QSize(400, 300) << QSize(400, 300) << QRect(36, 30, 332, 90)
                               << QRect(36, 135, 332, 120) << QPoint(200, 270) << 290;
        // The request exceeds the maximum size, so the window stops at 1920x1080. This row also
        // shows the rounding: 0.09 * 1920 = 172.8 becomes 173, and 0.83 * 1920 = 1593.6 becomes
        // 1594.
        QTest::newRow("beyond the largest size")
            << QSize(2500, 1500) << QSize(1920, 1080) << QRect(173, 108, 1594, 324)
            << QRect(173, 486, 1594, 432) << QPoint(960, 972) << 1070;
    }

    void placement_follows_the_window() {
        QFETCH(QSize, asked);
        QFETCH(QSize, size);
        QFETCH(QRect, frame);
        QFETCH(QRect, frame1);
        QFETCH(QPoint, bar_centre);
        QFETCH(int, note_bottom);
        root()->resize(asked);
        // Waits for the size the window settles at, which differs from the requested one when that
        // is too large.
        QTRY_COMPARE(root()->size(), size);
        QCOMPARE(find<QGroupBox>("frame")->geometry(), frame);
        QCOMPARE(find<QGroupBox>("frame1")->geometry(), frame1);
        const ProgressBar* bar = root()->progress_bar();
        // The bar does not scale with the window. In the 400-pixel window it fills the whole
        // width, with its left edge at 200 - 400 / 2 = 0.
        QCOMPARE(bar->width(), 400);
        QCOMPARE(bar->x() + bar->width() / 2, bar_centre.x());
        QCOMPARE(bar->y() + bar->height() / 2, bar_centre.y());
        auto* note = find<QLabel>("label");
        QCOMPARE(note->x(), 10);
        QCOMPARE(note->y() + note->height(), note_bottom);
    }

    void no_file_appears_in_the_working_folder() {
        // init() built its window in the usual working folder. That one has to go so that a second
        // can be built while the temporary folder is current.
        delete root();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A "tmp.ico" already there is not the program's and must stay as it is.
        QFile mine(dir.filePath(QStringLiteral("tmp.ico")));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("not ours");
        mine.close();
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(open_window());
        // Serves events for a moment, so that a file written late, after the window is shown,
        // would be caught as well.
        QTest::qWait(50);
        // The working folder belongs to the whole process, so it is put back before the
        // comparisons below, any of which may leave the test early.
        QDir::setCurrent(before);
        // Hidden entries are listed too, and the list must match exactly, so an added dot file
        // fails the test just as a missing "tmp.ico" does.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("tmp.ico")});
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("not ours"));
        // Shows that the icon was really set in this window; otherwise a program that had dropped
        // its icon would pass the checks above.
        QVERIFY(!shown_icon(root()).isNull());
    }

    // The expected value is the filled share of the bar, from 0 to 1: 4 of 10 gives 0.4, and 15 of
    // 10 is held at 1.0. With a maximum of 0 the bar stays empty whatever the value.
    void progress_bar_rules_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("filled");
        QTest::newRow("empty at start of a run") << 10 << 0 << 0.0;
        QTest::newRow("part way") << 10 << 4 << 0.4;
        QTest::newRow("all done") << 10 << 10 << 1.0;
        QTest::newRow("above the maximum: full") << 10 << 15 << 1.0;
        QTest::newRow("maximum 0: empty, not busy") << 0 << 0 << 0.0;
        QTest::newRow("maximum 0 with a value") << 0 << 3 << 0.0;
    }

    void progress_bar_rules() {
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(double, filled);
        ProgressBar* bar = root()->progress_bar();
        bar->set_maximum(maximum);
        bar->set_value(value);
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        // A busy indicator is a range of 0 to 0.
        QVERIFY(bar->maximum() > bar->minimum());
        // Works from whatever range the bar uses inside, so the rules hold even where that range
        // differs from the maximum that was set, as it must for a maximum of 0.
        const double shown =
            double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
        QCOMPARE(shown, filled);
    }

    void progress_bar_starts_empty() {
        const ProgressBar* bar = root()->progress_bar();
        QCOMPARE(bar->value(), bar->minimum());
        QVERIFY(bar->maximum() > bar->minimum());
        QVERIFY(!bar->isTextVisible());
    }

    void progress_value_set_before_its_maximum_is_kept() {
        ProgressBar* bar = root()->progress_bar();
        bar->set_maximum(5);
        bar->set_value(8);  // a second run's count ran ahead of its maximum
        QCOMPARE(bar->value(), bar->maximum());
        bar->set_maximum(20);
        // The bar has to remember the 8 it was given, not the 5 it could show. One that stored the
        // capped value would still read 5 after the maximum rises to 20.
        QCOMPARE(bar->value(), 8);
    }

    // An empty `picked` stands for a cancelled dialog and must leave the entry as it was; any
    // other value replaces the text.
    void browse_directory_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cancel keeps typed text") << "C:/typed by hand"
                                                 << ""
                                                 << "C:/typed by hand";
        QTest::newRow("cancel on an empty entry") << ""
                                                  << ""
                                                  << "";
        QTest::newRow("choice replaces the whole text") << "C:/old/one"
                                                        << "/home/user/Документы"
                                                        << "/home/user/Документы";
        QTest::newRow("choice into an empty entry") << ""
                                                    << "D:/"
                                                    << "D:/";
    }

    void browse_directory() {
        QFETCH(QString, typed);
        QFETCH(QString, picked);
        QFETCH(QString, expected);
        root()->entry_directory()->setText(typed);
        // Puts the cursor in the middle, so that inserting the choice instead of replacing the
        // text would show: in "C:/old/one" it stands at 5, and the choice would land between
        // "C:/ol" and "d/one".
        root()->entry_directory()->setCursorPosition(typed.size() / 2);
        QWidget* parent_seen = nullptr;
        int asked = 0;
        // Stands in for the dialog and answers at once, so the click below has finished its work
        // by the time it returns. The count and the parent are checked afterwards.
        set_folder_picker([&](QWidget* parent) {
            parent_seen = parent;
            ++asked;
            return picked;
        });
        QTest::mouseClick(find<QPushButton>("button_browse"), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(parent_seen, root());
        QCOMPARE(root()->entry_directory()->text(), expected);
    }

    void a_failing_handler_leaves_the_window_usable() {
        // An exception must not travel out of a handler into Qt's event delivery, which does not
        // support it. The guard has to catch it and report its text on stderr.
        set_folder_picker([](QWidget*) -> QString { throw std::runtime_error("picker broke"); });
        lexavo::testing::StderrCapture err;
        QTest::mouseClick(find<QPushButton>("button_browse"), Qt::LeftButton);
        const QString report = err.text();
        QVERIFY2(report.contains(QStringLiteral("picker broke")), qPrintable(report));
        QVERIFY(root() && root()->isVisible());
        // A second click with a working picker shows that the button is still connected and its
        // handler still works after the failure.
        set_folder_picker([](QWidget*) { return QStringLiteral("/picked"); });
        QTest::mouseClick(find<QPushButton>("button_browse"), Qt::LeftButton);
        QCOMPARE(root()->entry_directory()->text(), QStringLiteral("/picked"));
    }

    void only_the_search_button_starts_a_search() {
        root()->entry_search_string()->setText(QStringLiteral("слово"));
        QTest::keyClick(root()->entry_search_string(), Qt::Key_Return);
        QTest::keyClick(root()->entry_directory(), Qt::Key_Enter);
        // Return and Enter in the entries must have started nothing before the button is tried, so
        // the count of 1 below belongs to the click alone.
        QCOMPARE(searches_started_, 0);
        QTest::mouseClick(find<QPushButton>("button_search"), Qt::LeftButton);
        QCOMPARE(searches_started_, 1);
        // Both buttons stay active.
        QVERIFY(find<QPushButton>("button_search")->isEnabled());
        QVERIFY(find<QPushButton>("button_browse")->isEnabled());
    }

    void closing_the_main_window_ends_the_loop_with_its_windows() {
        // A QPointer turns null when its object is destroyed, which lets the checks after the loop
        // ask about widgets that may be gone without touching them.
        QPointer<QWidget> window = root();
        const QList<QPointer<QWidget>> widgets = {root()->entry_directory(),
                                                  root()->entry_search_string(),
                                                  root()->text_results(), root()->progress_bar()};
        // A run still going must find no main window once its widgets start
        // to go.
        bool reachable_while_destroyed = false;
        for (QWidget* w : widgets) {
            // The signal comes from the widget's destructor, so root() must already be null by
            // then, not just once the whole window has been destroyed.
            connect(w, &QObject::destroyed, [&] {
                if (root() != nullptr) reachable_while_destroyed = true;
            });
        }
        QPointer<QWidget> other = new QWidget(root(), Qt::Window);
        other->setWindowTitle(QStringLiteral("another window of the program"));
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        // The close has to happen inside the running loop, so it is queued before exec() starts.
        QTimer::singleShot(0, root(), [] { root()->close(); });
        bool timed_out = false;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&] {
            timed_out = true;
            QCoreApplication::exit(2);
        });
        // If closing fails to end the loop, the guard ends it after 10 seconds with status 2, so
        // the test fails instead of hanging.
        guard.start(10000);
        const int status = QCoreApplication::exec();
        QVERIFY(!timed_out);
        QCOMPARE(status, 0);
        // Closing has to destroy the main window, not just hide it, by the time the loop has
        // returned. The second window goes too, as its child.
        QVERIFY(window.isNull());
        QVERIFY(other.isNull());
        QCOMPARE(root(), nullptr);
        for (const auto& w : widgets) QVERIFY(w.isNull());
        QVERIFY(!reachable_while_destroyed);
    }

    void the_program_returns_0_once_every_run_has_ended() {
        // run_program() is to start without a window left over from init().
        delete root();
        // Atomic because the run's thread and the main thread both use them. The thread refers to
        // these locals, so it has to end before this function does.
        std::atomic<bool> window_gone{false}, gone_while_running{false}, run_ended{false};
        // A run that goes on well after the window has been closed.
        register_run_thread(std::thread([&] {
            // Waits at most 500 * 10 ms = 5 s for the window to go, well inside the 10 s guard, so
            // the run ends even if the window never closes.
            for (int i = 0; i < 500 && !window_gone; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            gone_while_running = window_gone.load();
            // Keeps the run alive after the window has gone. A run_program() that returned as soon
            // as its loop ended would find `run_ended` still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            run_ended = true;
        }));
        // Queued before run_program() is entered, so it fires in that function's event loop, once
        // the program's own window can exist. With no window it does nothing and the guard ends
        // the loop.
        QTimer::singleShot(0, [&] {
            if (!root()) return;
            connect(root(), &QObject::destroyed, [&] { window_gone = true; });
            root()->close();
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        const int status = run_program(*static_cast<QApplication*>(QCoreApplication::instance()));
        QCOMPARE(status, 0);
        // True only if run_program() waited for the registered thread before it returned.
        QVERIFY(run_ended);
        // No window stayed on screen while the program waited for the run.
        QVERIFY(gone_while_running);
        QCOMPARE(root(), nullptr);
        // Build one again for cleanup() and the tests after this one.
        QVERIFY(open_window());
    }
};

// Supplies a main() that creates the QApplication the tests rely on. The class with Q_OBJECT is
// defined in this source file, so its generated moc code is included after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
