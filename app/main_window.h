// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The main window `root` and the widgets that the rest of the program reads
// and writes. Each exists once, from build_main_window() until the main
// window is closed; they are null before and after.

#include <QString>
#include <functional>

class QLineEdit;
class QProgressBar;
class QTextEdit;
class QWidget;

namespace lexavo::app {

// The main window; the default parent of every other window of the program
// (those take its theme and close with it).
extern QWidget* root;
// The folder entry: read and replace its whole text.
extern QLineEdit* entry_directory;
// The search words entry: read its whole text.
extern QLineEdit* entry_search_string;
// The result area. A QTextEdit, like the results dialog's listing, written
// with character formats where needed.
extern QTextEdit* text_results;
// The main window's progress bar. Set it with set_progress_maximum() and
// set_progress_value(), which keep the bar's rules; QProgressBar's own setters
// drop a value above the maximum and show a busy bar for a maximum of 0.
extern QProgressBar* progress_bar;

// Builds and shows the main window with all its widgets, sets the globals
// above, and returns `root`. Closing the window deletes it with every window
// it owns, resets the globals to null and ends the event loop. A main window
// built before is deleted first. Throws std::runtime_error when the window
// icon cannot be decoded.
QWidget* build_main_window();

// Main thread only, like every widget.
// Sets the maximum of `progress_bar` (nothing when there is no main window).
// A maximum of 0 shows an empty bar.
void set_progress_maximum(int maximum);
// Sets the value of `progress_bar`; a value above the maximum shows a full
// bar, and one below 0 an empty bar.
void set_progress_value(int value);

// Opens the folder picker over the main window and, unless the user cancels,
// replaces the whole text of `entry_directory` with the chosen path.
void browse_directory();

// What browse_directory asks for a folder: given the parent window, returns
// the chosen path, or an empty text when the user cancelled. By default the
// toolkit's folder picker. For tests; an empty function restores the default.
using FolderPicker = std::function<QString(QWidget* parent)>;
void set_folder_picker(FolderPicker picker);

// What the search button runs, by default check_and_start_search. For tests;
// an empty function restores the default.
void set_search_command(std::function<void()> command);

}  // namespace lexavo::app
