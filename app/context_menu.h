// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The copy and paste menu of the program's text fields, opened by the right
// mouse button.

class QMenu;
class QPoint;
class QWidget;

namespace lexavo::app {

// Opens a new popup menu with "копия" and "вставить", owned by `widget`, with
// its top-left corner at `global_pos`, and returns at once. "копия" copies
// the selection of `widget` to the clipboard (nothing without a selection),
// "вставить" pastes the clipboard's text at its cursor; both act only on
// line edits and text areas and do nothing on any other widget. The menu
// deletes itself once it has closed.
QMenu* create_right_click_menu(QWidget* widget, const QPoint& global_pos);

// Makes the right mouse button open create_right_click_menu on `widget` and
// on every widget inside it that lies in the same window, now or later, for
// the widget under the pointer. One click opens one menu, however many
// bound widgets it lies in. Qt's own context menus are switched off there,
// so the menu holds exactly its two entries.
void bind_right_click_menu(QWidget* widget);

}  // namespace lexavo::app
