// SPDX-License-Identifier: AGPL-3.0-or-later
// The progress window: its widgets and the log's end.

#include "progress_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "context_menu.h"
#include "guarded.h"
#include "text_area.h"
#include "theme.h"
#include "window_font.h"

namespace lexavo::app {
namespace {

// Builds a run's log window and decides when its lines reach the text area. Both append calls add
// to one pending text, which flush() moves to the end of the log in a single insertion. One call
// flushes at once, the other leaves it to a single-shot timer, so a burst of lines costs one
// layout. Reading the log through debug_text() and closing the window flush first, while the clear
// button discards the pending text together with the log.
constexpr int window_x = 200;
constexpr int window_y = 200;
constexpr int window_width = 700;
constexpr int window_height = 500;
constexpr int log_columns = 80;
constexpr int log_lines = 22;
constexpr int label_pady = 5;
constexpr int log_padx = 10;
constexpr int log_pady = 5;
constexpr int buttons_pady = 5;
constexpr int button_padx = 5;
// At most one redraw, and one insertion into the log, per frame of a 60 Hz
// screen.
constexpr std::chrono::milliseconds redraw_interval{16};

}  // namespace

ProgressWindow::ProgressWindow(QWidget* parent)
    : ThrottledWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint, redraw_interval) {
    setObjectName(QStringLiteral("debug_window"));
    // Closing destroys the window, so a pointer kept past that point must be able to notice it, as
    // a QPointer does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Прогресс поиска - Lexavo"));
    resize(window_width, window_height);
    move(window_x, window_y);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title_label = new QLabel(QStringLiteral("Прогресс поиска"), this);
    title_label->setObjectName(QStringLiteral("title_label"));
    title_label->setFont(window_font("Arial", 12, true));
    column->addSpacing(label_pady);
    column->addWidget(title_label, 0, Qt::AlignHCenter);
    column->addSpacing(label_pady);

    auto* text = new PlainTextArea(log_columns, log_lines, this);
    debug_text_ = text;
    text->setObjectName(QStringLiteral("debug_text"));
    text->setFont(window_font("Consolas", 9, false));
    auto* text_row = new QHBoxLayout;
    text_row->setContentsMargins(log_padx, log_pady, log_padx, log_pady);
    text_row->addWidget(text);
    // The stretch of 1 gives the log the height left over when the window is resized; the heading
    // and button row get none.
    column->addLayout(text_row, 1);
    bind_right_click_menu(text);

    auto* button_frame = new QWidget(this);
    button_frame->setObjectName(QStringLiteral("button_frame"));
    auto* row = new QHBoxLayout(button_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addSpacing(buttons_pady);
    column->addWidget(button_frame, 0, Qt::AlignHCenter);
    column->addSpacing(buttons_pady);

    auto* close_button = new QPushButton(QStringLiteral("Закрыть окно"), button_frame);
    close_button->setObjectName(QStringLiteral("close_button"));
    close_button->setAutoDefault(false);
    set_color_role(close_button, ColorRole::danger);
    connect(close_button, &QPushButton::clicked, this,
            guarded("progress window's close button", [this](bool) { close(); }));
    row->addSpacing(button_padx);
    row->addWidget(close_button);
    row->addSpacing(button_padx);

    auto* clear_button = new QPushButton(QStringLiteral("Очистить журнал"), button_frame);
    clear_button->setObjectName(QStringLiteral("clear_button"));
    clear_button->setAutoDefault(false);
    // Lines logged before the press go with the rest, whether in or not.
    connect(clear_button, &QPushButton::clicked, this,
            guarded("progress window's clear button", [this, text](bool) {
                // The timer may still be running here; it then finds nothing pending and inserts
                // nothing, so cleared lines do not come back.
                pending_.clear();
                text->clear();
            }));
    row->addSpacing(button_padx);
    row->addWidget(clear_button);
    row->addSpacing(button_padx);

    flush_timer_.setSingleShot(true);
    flush_timer_.setTimerType(Qt::PreciseTimer);
    flush_timer_.setInterval(redraw_interval);
    connect(&flush_timer_, &QTimer::timeout, this, guarded("progress log", [this] { flush(); }));
}

QPlainTextEdit* ProgressWindow::debug_text() {
    flush();
    return debug_text_;
}

void ProgressWindow::append_lines(const QString& lines) {
    // Joins the text behind lines still waiting for the timer, which keeps the order of the calls.
    pending_ += lines;
    flush();
}

void ProgressWindow::append_lines_soon(const QString& lines) {
    pending_ += lines;
    // A running timer is not restarted: lines arriving at 0, 5 and 10 ms all go in at about 16 ms.
    // Restarting it for each line would postpone the insertion for as long as lines kept coming.
    if (!flush_timer_.isActive()) flush_timer_.start();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // What the window held when it closed includes the last lines.
    flush();
    ThrottledWindow::closeEvent(event);
}

void ProgressWindow::flush() {
    // An early flush takes the waiting lines with it, so the timer has nothing left to do; the
    // next delayed line starts a full interval.
    flush_timer_.stop();
    if (pending_.isEmpty()) return;
    // A cursor of its own puts the text at the end wherever the user has placed the caret in the
    // editable log.
    QTextCursor end(debug_text_->document());
    end.movePosition(QTextCursor::End);
    // Empties the pending text before the insertion begins, so no line can go in twice.
    end.insertText(std::exchange(pending_, QString()));
    // Lay the new text out now, so the scroll range already covers it.
    (void)debug_text_->document()->size();
    QScrollBar* bar = debug_text_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace lexavo::app
