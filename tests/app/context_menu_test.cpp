// SPDX-License-Identifier: AGPL-3.0-or-later
// The right-click menu: one new menu per click with exactly its two entries,
// at the pointer, copying and pasting through the widget under the pointer.

#include "context_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "main_window.h"
#include "theme.h"
#include "window_test_util.h"

using namespace lexavo::app;

namespace {

// Only visible menus count, so one that is closed but not yet deleted is left out. A QMenu is a
// popup window and therefore appears among the top-level widgets even though it has a parent.
QList<QMenu*> open_menus() {
    QList<QMenu*> menus;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menus.append(m);
    }
    return menus;
}

// Closing only hides a menu that deletes itself later, so the pending deferred deletions of all
// objects are delivered here, without a return to the event loop. The tests that check for a
// destroyed menu depend on this.
void close_menus() {
    for (QMenu* m : open_menus()) m->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The widget a click lands on: a text area's viewport rather than the area.
QWidget* click_target(QWidget* widget) {
    // A QTextEdit is a scroll area, and the mouse events over its text go to the viewport, not to
    // the area itself.
    if (auto* t = qobject_cast<QTextEdit*>(widget)) return t->viewport();
    return widget;
}

// findChild searches below the window and cannot return the window itself, hence the special name
// "root". An unknown name gives null.
QWidget* named(const QString& name) {
    if (name == QLatin1String("root")) return root();
    return root()->findChild<QWidget*>(name);
}

// Right-clicks `widget` at `pos` and returns the one menu it opened.
QMenu* right_click(QWidget* widget, QPoint pos = QPoint(5, 5)) {
    // These overloads hand the events straight to the given widget, with no search for what lies
    // under the pointer. A null point would make QTest use the widget's centre, so positions
    // passed here must not be (0, 0).
    QTest::mousePress(click_target(widget), Qt::RightButton, {}, pos);
    QTest::mouseRelease(click_target(widget), Qt::RightButton, {}, pos);
    const auto menus = open_menus();
    // Null stands for no menu as well as for several, so a caller's check for non-null proves
    // there was exactly one. A menu left open by an earlier click makes the next call return null.
    return menus.size() == 1 ? menus.front() : nullptr;
}

// Triggers the action directly instead of clicking it, so the menu stays open until someone closes
// it. QFAIL records the failure but returns from this helper only; the calling test carries on.
void choose(QMenu* menu, const QString& entry) {
    for (QAction* a : menu->actions()) {
        if (a->text() == entry) {
            a->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry ") + entry));
}

// Gives an empty string for a widget that is neither a line edit nor a text area.
QString text_of(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    return {};
}

// Replaces the whole text, which also resets the cursor and the selection, so select must come
// after it. Other widgets are left untouched.
void set_text(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    if (auto* t = qobject_cast<QTextEdit*>(w)) t->setPlainText(text);
}

// Selects `length` characters from `start`; a length of 0 selects nothing
// and puts the cursor at `start`.
void select(QWidget* w, int start, int length) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setCursorPosition(start);
        if (length) e->setSelection(start, length);
    }
    if (auto* t = qobject_cast<QTextEdit*>(w)) {
        // This cursor is separate from the one the widget shows: nothing changes on screen until
        // setTextCursor. KeepAnchor leaves the anchor at `start` while the position moves, which
        // makes the selection; with length 0 both coincide.
        QTextCursor c(t->document());
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        t->setTextCursor(c);
    }
}

}  // namespace

// QtTest runs the private slots as tests and feeds each from the slot of the same name ending in
// _data, if there is one. init and cleanup surround every data row, so each row gets a fresh main
// window, reached through root(), and no text or menu carries over.
class ContextMenuTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lexavo::testing::use_program_setup(); }

    void init() {
        QVERIFY(lexavo::testing::open_main_window());
        // A known text, so that the copy rows without a selection can show that the clipboard was
        // left alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    }

    // The menus are children of widgets in the window, so they are closed and deleted while those
    // parents still exist.
    void cleanup() {
        close_menus();
        delete root();
    }

    // `owner` names the widget that must be the menu's parent. For the result area that is the
    // text area itself, although the click lands on its viewport.
    void one_menu_per_click_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("owner");
        QTest::newRow("folder entry") << "entry_directory"
                                      << "entry_directory";
        QTest::newRow("search words entry") << "entry_search_string"
                                            << "entry_search_string";
        QTest::newRow("result area") << "text_results"
                                     << "text_results";
        QTest::newRow("label") << "label_directory"
                               << "label_directory";
        QTest::newRow("button") << "button_browse"
                                << "button_browse";
        QTest::newRow("frame") << "frame1"
                               << "frame1";
        QTest::newRow("note") << "label"
                              << "label";
        QTest::newRow("progress bar") << "progress_bar"
                                      << "progress_bar";
        QTest::newRow("window background") << "root"
                                           << "root";
    }

    void one_menu_per_click() {
        QFETCH(QString, name);
        QFETCH(QString, owner);
        QWidget* widget = named(name);
        QVERIFY(widget);
        // Unequal coordinates, so that swapping x and y would fail the position checks.
        const QPoint at(3, 4);
        QMenu* menu = right_click(widget, at);
        // The message gives the number of open menus, because a null result alone does not tell
        // none from several.
        QVERIFY2(menu, qPrintable(QStringLiteral("%1 menus").arg(open_menus().size())));
        QCOMPARE(menu->parentWidget(), named(owner));
        // At the pointer, unless the screen's edge pushes it up or back left.
        const QPoint pointer = click_target(widget)->mapToGlobal(at);
        const QRect screen = menu->screen()->geometry();
        // QRect::right() is the last pixel inside, one less than left plus width. On a screen of
        // 1920 pixels from 0 it is 1919: a menu 100 wide fits with the pointer at 1820, and from
        // 1821 on it must end at the screen's edge, with x at 1820.
        if (pointer.x() + menu->width() <= screen.right() + 1) {
            QCOMPARE(menu->x(), pointer.x());
        } else {
            QCOMPARE(menu->x() + menu->width(), screen.right() + 1);
        }
        // The vertical position is compared only when the menu fits below the pointer; otherwise
        // none is asserted.
        if (pointer.y() + menu->height() <= menu->screen()->geometry().bottom()) {
            QCOMPARE(menu->y(), pointer.y());
        }
        QVERIFY(!menu->isTearOffEnabled());
        const auto actions = menu->actions();
        // Separators are actions too and would count here. A failed comparison leaves the test, so
        // the indexing below stays in range.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("копия"));
        QCOMPARE(actions[1]->text(), QStringLiteral("вставить"));
        for (QAction* a : actions) {
            QVERIFY(!a->isSeparator());
            QVERIFY(a->icon().isNull());
            QVERIFY(a->shortcut().isEmpty());
        }
    }

    void a_click_through_the_window_opens_one_menu_that_stays_open_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("folder entry") << "entry_directory";
        QTest::newRow("result area") << "text_results";
        QTest::newRow("label") << "label_directory";
    }

    void a_click_through_the_window_opens_one_menu_that_stays_open() {
        // The press and release go the way real input goes: to the window,
        // which finds the widget under the pointer, and to an open popup.
        QFETCH(QString, name);
        QWidget* widget = click_target(named(name));
        // Three different texts in the two fields and on the clipboard, so that a paste set off by
        // the release would show in either field.
        root()->entry_directory()->setText(QStringLiteral("folder"));
        root()->text_results()->setPlainText(QStringLiteral("results"));
        QGuiApplication::clipboard()->setText(QStringLiteral("XYZ"));
        QWindow* window = root()->windowHandle();
        // The window expects its own coordinates, so the point is mapped from the widget up to the
        // main window.
        const QPoint at = widget->mapTo(root(), QPoint(4, 4));
        QTest::mousePress(window, Qt::RightButton, {}, at);
        QTest::mouseRelease(window, Qt::RightButton, {}, at);
        // Lets the event loop run for a moment, so that a menu that closes itself shortly after
        // the release is caught.
        QTest::qWait(20);
        QCOMPARE(open_menus().size(), 1);
        QCOMPARE(open_menus().front()->parentWidget(), named(name));
        // Letting go of the button chose nothing.
        QCOMPARE(root()->entry_directory()->text(), QStringLiteral("folder"));
        QCOMPARE(root()->text_results()->toPlainText(), QStringLiteral("results"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("XYZ"));
    }

    void every_click_builds_a_new_menu() {
        // A QPointer turns null when its object is destroyed, which tells a deleted menu from a
        // merely hidden one.
        QPointer<QMenu> first = right_click(root()->entry_directory());
        QVERIFY(first);
        close_menus();
        QVERIFY(first.isNull());
        QPointer<QMenu> second = right_click(root()->entry_directory());
        QVERIFY(second);
        // Still two: entries do not pile up from one click to the next.
        QCOMPARE(second->actions().size(), 2);
    }

    void left_click_opens_no_menu() {
        QTest::mouseClick(root()->entry_directory(), Qt::LeftButton);
        QTest::mouseClick(root(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(open_menus().size(), 0);
    }

    void copy_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("clipboard");
        // Counting from 0 in "Папка с путём/и файлом", positions 2 to 6 hold "пка с". The rows of
        // length 0 expect the text that init put on the clipboard.
        QTest::newRow("entry, a selection") << "entry_directory" << 2 << 5 << "пка с";
        QTest::newRow("entry, no selection") << "entry_directory" << 2 << 0 << "on the clipboard";
        QTest::newRow("other entry, a selection") << "entry_search_string" << 0 << 5 << "Папка";
        QTest::newRow("result area, a selection") << "text_results" << 6 << 7 << "с путём";
        QTest::newRow("result area, no selection")
            << "text_results" << 3 << 0 << "on the clipboard";
    }

    void copy() {
        QFETCH(QString, name);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, clipboard);
        QWidget* widget = named(name);
        set_text(widget, QStringLiteral("Папка с путём/и файлом"));
        select(widget, start, length);
        QMenu* menu = right_click(widget);
        QVERIFY(menu);
        choose(menu, QStringLiteral("копия"));
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(text_of(widget), QStringLiteral("Папка с путём/и файлом"));
    }

    void paste_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("result");
        QTest::newRow("entry, at the cursor") << "entry_directory" << 3 << 0 << "abcXYZdef";
        // In "abcdef", start 1 and length 4 select "bcde", so the paste leaves "a" and "f" around
        // it.
        QTest::newRow("entry, over the selection") << "entry_search_string" << 1 << 4 << "aXYZf";
        QTest::newRow("result area, at the cursor") << "text_results" << 6 << 0 << "abcdefXYZ";
        QTest::newRow("result area, over the selection") << "text_results" << 0 << 6 << "XYZ";
    }

    void paste() {
        QFETCH(QString, name);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, result);
        QWidget* widget = named(name);
        set_text(widget, QStringLiteral("abcdef"));
        select(widget, start, length);
        QGuiApplication::clipboard()->setText(QStringLiteral("XYZ"));
        QMenu* menu = right_click(widget);
        QVERIFY(menu);
        choose(menu, QStringLiteral("вставить"));
        QCOMPARE(text_of(widget), result);
    }

    void long_text_is_pasted_whole_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("length");
        // A line edit's own limit is 32,767 characters.
        QTest::newRow("folder entry, just above the line edit limit")
            << "entry_directory" << 32'768;
        QTest::newRow("search words entry, far above it") << "entry_search_string" << 200'000;
        QTest::newRow("result area") << "text_results" << 200'000;
    }

    void long_text_is_pasted_whole() {
        QFETCH(QString, name);
        QFETCH(int, length);
        QString pasted;
        // Running numbers ("0,1,2,...") make the stretches of the text differ, so a lost or moved
        // block shows in the comparison. The loop may overshoot the length; the truncation below
        // corrects that.
        for (int i = 0; pasted.size() < length; ++i)
            pasted += QString::number(i) + QLatin1Char(',');
        // Leaves room for the end mark: for 32,768 that is 32,767 characters plus "$". Pasted
        // between "a" and "b", they make a text of 32,770.
        pasted.truncate(length - 1);
        pasted += QLatin1Char('$');  // the end must arrive too
        QWidget* widget = named(name);
        set_text(widget, QStringLiteral("ab"));
        select(widget, 1, 0);
        QGuiApplication::clipboard()->setText(pasted);
        QMenu* menu = right_click(widget);
        QVERIFY(menu);
        choose(menu, QStringLiteral("вставить"));
        const QString text = text_of(widget);
        QCOMPARE(text.size(), length + 2);
        QVERIFY(text == QLatin1Char('a') + pasted + QLatin1Char('b'));
    }

    void pasted_rich_text_arrives_as_plain_text() {
        auto* mime = new QMimeData;
        mime->setHtml(QStringLiteral("<b>bold</b>"));
        mime->setText(QStringLiteral("bold"));
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        QMenu* menu = right_click(root()->text_results());
        QVERIFY(menu);
        choose(menu, QStringLiteral("вставить"));
        QCOMPARE(root()->text_results()->toPlainText(), QStringLiteral("bold"));
        QTextCursor inside(root()->text_results()->document());
        // charFormat describes the character before the cursor, so position 2 asks about the "o"
        // of "bold".
        inside.setPosition(2);
        QCOMPARE(inside.charFormat().fontWeight(), int(QFont::Normal));
    }

    void widgets_without_copy_and_paste_ignore_both_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("label") << "label_search_string";
        QTest::newRow("button") << "button_search";
        QTest::newRow("frame") << "frame";
        QTest::newRow("window background") << "root";
    }

    void widgets_without_copy_and_paste_ignore_both() {
        QFETCH(QString, name);
        root()->entry_directory()->setText(QStringLiteral("folder"));
        // With the folder entry focused and fully selected, an action that fell back on the
        // focused widget would show: a copy would put "folder" on the clipboard and a paste would
        // replace it with "XYZ".
        root()->entry_directory()->setFocus();
        root()->entry_directory()->selectAll();
        root()->text_results()->setPlainText(QStringLiteral("results"));
        QGuiApplication::clipboard()->setText(QStringLiteral("XYZ"));
        QWidget* widget = named(name);
        for (const auto* entry : {"копия", "вставить"}) {
            QMenu* menu = right_click(widget);
            QVERIFY(menu);
            choose(menu, QString::fromUtf8(entry));
            // Choosing an entry does not close the menu, and a second open one would make the next
            // right_click return null.
            close_menus();
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("XYZ"));
        QCOMPARE(root()->entry_directory()->text(), QStringLiteral("folder"));
        QCOMPARE(root()->text_results()->toPlainText(), QStringLiteral("results"));
    }

    void the_result_area_scroll_bar_is_not_its_text() {
        root()->text_results()->setPlainText(QStringLiteral("results"));
        QGuiApplication::clipboard()->setText(QStringLiteral("XYZ"));
        // The scroll bar is a child of the text area but a widget of its own: the menu must belong
        // to the bar, and pasting there must not reach the text.
        QScrollBar* bar = root()->text_results()->verticalScrollBar();
        QMenu* menu = right_click(bar, QPoint(2, 2));
        QVERIFY(menu);
        QCOMPARE(menu->parentWidget(), bar);
        choose(menu, QStringLiteral("вставить"));
        QCOMPARE(root()->text_results()->toPlainText(), QStringLiteral("results"));
    }

    void qt_menus_are_off_where_ours_is_bound() {
        // Qt's own menu would open modally; close whatever opens so a failure
        // cannot hang the test.
        QTimer closer;
        // A modal menu runs its own event loop, in which this timer still fires and can close it.
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        closer.start(50);
        // The casts give the list one element type, without which the loop could not deduce it.
        for (QWidget* w : {static_cast<QWidget*>(root()->entry_directory()),
                           static_cast<QWidget*>(root()->entry_search_string()),
                           root()->text_results()->viewport(),
                           static_cast<QWidget*>(root()->text_results()->verticalScrollBar())}) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3),
                                    w->mapToGlobal(QPoint(3, 3)));
            QApplication::sendEvent(w, &event);
            QCOMPARE(open_menus().size(), 0);
        }
        // PreventContextMenu, unlike NoContextMenu, does not pass the handling on to the parent
        // widget.
        QCOMPARE(root()->entry_directory()->contextMenuPolicy(), Qt::PreventContextMenu);
        QCOMPARE(root()->text_results()->viewport()->contextMenuPolicy(), Qt::PreventContextMenu);
    }

    void a_binding_covers_its_own_window_only() {
        // Like a progress window: a window of the program over the main window
        // whose log area alone is bound.
        auto* window = new QWidget(root(), Qt::Window);
        auto* log = new QTextEdit(window);
        auto* heading = new QLabel(QStringLiteral("heading"), window);
        heading->move(0, 200);
        log->resize(200, 150);
        window->resize(300, 300);
        bind_right_click_menu(log);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        log->setPlainText(QStringLiteral("log line"));
        QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
        // setPlainText leaves the cursor at the start, so it is moved to the end for the paste to
        // append.
        QTextCursor end(log->document());
        end.movePosition(QTextCursor::End);
        log->setTextCursor(end);
        QMenu* menu = right_click(log);
        QVERIFY(menu);
        QCOMPARE(menu->parentWidget(), log);
        choose(menu, QStringLiteral("вставить"));
        QCOMPARE(log->toPlainText(), QStringLiteral("log line pasted"));
        // The chosen menu is still open and would spoil the counts of zero below.
        close_menus();

        // A press that a widget ignores travels up through its parents but stops at the window, so
        // it does not go on to the main window behind.
        QTest::mousePress(heading, Qt::RightButton, {}, QPoint(2, 2));
        QCOMPARE(open_menus().size(), 0);
        QTest::mousePress(window, Qt::RightButton, {}, QPoint(250, 250));
        QCOMPARE(open_menus().size(), 0);
    }

    void a_menu_belongs_to_its_widget() {
        auto* entry = new QLineEdit(root());
        // A child added to a window that is already visible stays hidden until it is shown.
        entry->show();
        QPointer<QMenu> menu = create_right_click_menu(entry, entry->mapToGlobal(QPoint(1, 1)));
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(menu->parentWidget(), entry);
        // Deleting a QObject deletes its children and takes it off its parent's list, so the menu
        // goes at once and cleanup does not delete the entry again.
        delete entry;
        QVERIFY(menu.isNull());
    }
};

// Supplies main() with the QApplication that widgets and the clipboard need. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(ContextMenuTest)
#include "context_menu_test.moc"
