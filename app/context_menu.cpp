// SPDX-License-Identifier: AGPL-3.0-or-later
// The right-click copy and paste menu.

#include "context_menu.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include "guarded.h"

namespace lexavo::app {
namespace {

constexpr const char bound_property[] = "right_click_menu";

// Hands a line edit or a text area to `action`; other widgets have no copy
// and paste of their own and are left alone.
template <class Action>
void on_text_widget(QWidget* widget, Action action) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        action(line);
    } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        action(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        action(plain);
    }
}

// Whether `widget` lies in a bound widget of its own window. A child window
// (a progress window over the main window) is not covered by its parent's
// binding.
bool is_bound(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(bound_property).toBool()) return true;
        if (w->isWindow()) return false;
    }
    return false;
}

// The widget a click on `receiver` is meant for: the text area for a click on
// its viewport, the receiver itself otherwise (a scroll bar stays a scroll bar).
QWidget* menu_target(QWidget* receiver) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(receiver->parentWidget())) {
        if (area->viewport() == receiver) return area;
    }
    return receiver;
}

// Watches every widget's events once for the whole application: bound widgets
// can be nested (the main window and the fields inside it), and a press that
// a widget ignores travels on to its parents, yet it must open one menu.
class RightClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::ContextMenu) return false;
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!is_bound(widget)) return false;
        if (type == QEvent::ContextMenu) {
            // Qt's own menu (and its keyboard key) never opens in a bound widget.
            event->accept();
            return true;
        }
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::RightButton) return false;
        // A press passed on from a child: the child under the pointer has
        // already had its menu.
        if (widget->childAt(press->position().toPoint())) return false;
        const QPoint at = press->globalPosition().toPoint();
        run_guarded("right-click menu", [&] { create_right_click_menu(menu_target(widget), at); });
        // The press goes on to the widget and to any other handler.
        return false;
    }
};

void install_filter_once() {
    static QPointer<RightClickFilter> filter;
    if (filter) return;
    filter = new RightClickFilter(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace

QMenu* create_right_click_menu(QWidget* widget, const QPoint& global_pos) {
    auto* menu = new QMenu(widget);
    menu->setObjectName(QStringLiteral("right_click_menu"));
    menu->setTearOffEnabled(false);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> target(widget);
    QObject::connect(menu->addAction(QStringLiteral("копия")), &QAction::triggered, menu,
                     guarded("copy", [target] {
                         if (target) on_text_widget(target, [](auto* w) { w->copy(); });
                     }));
    QObject::connect(menu->addAction(QStringLiteral("вставить")), &QAction::triggered, menu,
                     guarded("paste", [target] {
                         if (target) on_text_widget(target, [](auto* w) { w->paste(); });
                     }));
    menu->popup(global_pos);
    return menu;
}

void bind_right_click_menu(QWidget* widget) {
    install_filter_once();
    widget->setProperty(bound_property, true);
    widget->setContextMenuPolicy(Qt::PreventContextMenu);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
        area->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    }
}

}  // namespace lexavo::app
