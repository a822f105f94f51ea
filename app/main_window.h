// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The main window `root`, with the widgets that the rest of the program reads
// and writes, and the handler of its browse button.

#include <QString>
#include <QWidget>
#include <functional>

#include "throttled_window.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QTextEdit;

namespace lexavo::app {

class ProgressBar;

// What the search button runs (the program's check_and_start_search).
using SearchCommand = std::function<void()>;

// The program's main window `root`: the default parent of every other window
// of the program (those take its theme and close with it). Its widgets exist
// as long as it does. Runs count their files on its bar and add their lines
// to its result area many times a second, so it redraws at most once per
// 16 ms. Main thread only, like every widget.
class MainWindow : public ThrottledWindow {
public:
    // Builds the window with all its widgets, not yet shown; the search
    // button runs `search_command` under the handlers' guard. Throws
    // std::runtime_error when the window icon cannot be decoded.
    explicit MainWindow(SearchCommand search_command);
    ~MainWindow() override;

    // The folder entry: read and replace its whole text.
    [[nodiscard]] QLineEdit* entry_directory() const { return entry_directory_; }
    // The search words entry: read its whole text.
    [[nodiscard]] QLineEdit* entry_search_string() const { return entry_search_string_; }
    // The result area. A QTextEdit, like the results dialog's listing,
    // written with character formats where needed.
    [[nodiscard]] QTextEdit* text_results() const { return text_results_; }
    // The progress bar of the runs.
    [[nodiscard]] ProgressBar* progress_bar() const { return progress_bar_; }

    // Opens the folder picker over this window and, unless the user cancels,
    // replaces the whole text of `entry_directory` with the chosen path.
    void browse_directory();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Keeps the placed widgets at their places relative to the inner area.
    void place();

    QLineEdit* entry_directory_ = nullptr;
    QLineEdit* entry_search_string_ = nullptr;
    QTextEdit* text_results_ = nullptr;
    ProgressBar* progress_bar_ = nullptr;
    QGroupBox* frame_ = nullptr;
    QGroupBox* frame1_ = nullptr;
    QLabel* note_ = nullptr;
};

// The main window of the process: the one build_main_window() made, until it
// closes; null before and after. Main thread only.
[[nodiscard]] MainWindow* root();

// Builds and shows the main window, deleting one built before, and returns
// it. Closing it deletes it with every window it owns and ends the event
// loop. Throws what the constructor throws; no main window is left then.
MainWindow* build_main_window(SearchCommand search_command);

// What browse_directory asks for a folder: given the parent window, returns
// the chosen path, or an empty text when the user cancelled. By default the
// toolkit's folder picker. For tests; an empty function restores the default.
using FolderPicker = std::function<QString(QWidget* parent)>;
void set_folder_picker(FolderPicker picker);

}  // namespace lexavo::app
