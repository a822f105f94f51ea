// SPDX-License-Identifier: AGPL-3.0-or-later
// The main window: its widgets, their placement, and the handlers of its
// two buttons.

#include "main_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "context_menu.h"
#include "guarded.h"
#include "icon.h"
#include "lexavo/formats.h"
#include "progress_bar.h"
#include "theme.h"

namespace lexavo::app {

namespace {

// The one main window of the process, set once it is built and shown.
MainWindow* the_main_window = nullptr;

constexpr int inner_width = 800;
constexpr int inner_height = 720;
constexpr int frame_x = 100;
constexpr int frame_y = 100;
constexpr int largest_width = 1920;
constexpr int largest_height = 1080;

constexpr int entry_chars = 50;
constexpr int result_chars = 70;
constexpr int result_lines = 12;
constexpr int frame_inner_margin = 10;
constexpr int progress_length = 400;
// At most one redraw per frame of a 60 Hz screen.
constexpr std::chrono::milliseconds redraw_interval{16};
// The note's bottom-left corner sits this far right of and above the
// window's bottom-left corner.
constexpr int note_offset = 10;

const QString frame_title = QStringLiteral("поиск слов из файлов, заканчивающихся на ") +
                            QString::fromStdString(extension_list());
const QString frame1_title = QStringLiteral("Результаты поиска следующие:");
const QString label_text = QStringLiteral(
    "При поиске в файлах старых форматов, таких как .ppt или .doc, на вашем компьютере должен "
    "быть установлен Microsoft Office или WPS.");

// A place relative to the window's inner area, as fractions of its size.
struct RelativeRect {
    double x, y, width, height;
};
constexpr RelativeRect frame_place{0.09, 0.1, 0.83, 0.3};
constexpr RelativeRect frame1_place{0.09, 0.45, 0.83, 0.4};
constexpr double progress_centre_x = 0.5;
constexpr double progress_centre_y = 0.9;

int scaled(double fraction, int length) { return static_cast<int>(std::lround(fraction * length)); }

QRect place_of(const RelativeRect& r, const QSize& area) {
    return {scaled(r.x, area.width()), scaled(r.y, area.height()), scaled(r.width, area.width()),
            scaled(r.height, area.height())};
}

FolderPicker& folder_picker() {
    static FolderPicker picker;
    return picker;
}

QString pick_folder(QWidget* parent) {
    if (folder_picker()) return folder_picker()(parent);
    return QFileDialog::getExistingDirectory(parent);
}

// Lays `widget` out in a grid cell with `padx` pixels of space left and
// right and `pady` above and below, centred unless `align` says otherwise.
void grid(QGridLayout* layout, QWidget* widget, int row, int column, int padx, int pady,
          Qt::Alignment align = Qt::AlignCenter, int column_span = 1) {
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(padx, pady, padx, pady);
    cell->setSpacing(0);
    cell->addWidget(widget, 0, align);
    layout->addLayout(cell, row, column, 1, column_span);
}

// A grid that keeps each row and column as large as its content however
// small its frame gets: what does not fit runs past the frame's right and
// bottom edges, where the frame cuts it off. A plain QGridLayout would
// squeeze the rows instead, and the labels in them with it.
class ContentSizedGrid : public QGridLayout {
public:
    using QGridLayout::QGridLayout;

    void setGeometry(const QRect& rect) override {
        QGridLayout::setGeometry(QRect(rect.topLeft(), rect.size().expandedTo(sizeHint())));
    }
};

// A labelled frame whose grid starts at the top-left corner of its inner
// area and keeps each row and column as large as its content.
QGridLayout* frame_grid(QGroupBox* frame, int rows, int columns) {
    auto* layout = new ContentSizedGrid(frame);
    layout->setContentsMargins(frame_inner_margin, frame_inner_margin, frame_inner_margin,
                               frame_inner_margin);
    layout->setSpacing(0);
    // An empty last row and column take up whatever space is left over.
    layout->setRowStretch(rows, 1);
    layout->setColumnStretch(columns, 1);
    return layout;
}

// Widths in average characters of the widget's own font, as text widgets count them.
int chars_width(const QWidget* widget, int chars) {
    return chars * QFontMetrics(widget->font()).averageCharWidth();
}

void size_entry(QLineEdit* entry) {
    entry->ensurePolished();
    const QFontMetrics fm(entry->font());
    // What QLineEdit adds to its text width: frame, margins, padding.
    const int chrome = entry->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
    entry->setFixedWidth(chars_width(entry, entry_chars) + chrome);
}

void size_text_area(QTextEdit* area) {
    area->ensurePolished();
    const QFontMetrics fm(area->font());
    const int chrome = 2 * area->frameWidth() +
                       2 * static_cast<int>(std::ceil(area->document()->documentMargin()));
    area->setFixedSize(
        chars_width(area, result_chars) + chrome + area->verticalScrollBar()->sizeHint().width(),
        result_lines * fm.lineSpacing() + chrome);
}

QLineEdit* make_entry(const char* name, QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(QString::fromLatin1(name));
    // A line edit would cut a pasted text at 32,767 characters without a word.
    entry->setMaxLength(std::numeric_limits<int>::max());
    size_entry(entry);
    return entry;
}

QLabel* make_label(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* make_button(const char* name, const QString& text, ColorRole role, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // No default-button behaviour: Enter in an entry starts nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    set_color_role(button, role);
    return button;
}

}  // namespace

MainWindow::MainWindow(SearchCommand search_command)
    : ThrottledWindow(nullptr, Qt::Window, redraw_interval) {
    setObjectName(QStringLiteral("root"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Lexavo"));
    setMinimumSize(0, 0);
    setMaximumSize(largest_width, largest_height);
    setWindowOpacity(1.0);
    resize(inner_width, inner_height);
    move(frame_x, frame_y);
    const QIcon window_icon = decode_window_icon(icon::img());

    // The input frame.
    frame_ = new QGroupBox(frame_title, this);
    frame_->setObjectName(QStringLiteral("frame"));
    auto* input_grid = frame_grid(frame_, 3, 3);
    auto* label_directory = make_label("label_directory", QStringLiteral("Каталог:"), frame_);
    grid(input_grid, label_directory, 0, 0, 20, 20, Qt::AlignLeft | Qt::AlignVCenter);
    entry_directory_ = make_entry("entry_directory", frame_);
    grid(input_grid, entry_directory_, 0, 1, 5, 0);
    bind_right_click_menu(entry_directory_);
    auto* button_browse =
        make_button("button_browse", QStringLiteral("Просматривать"), ColorRole::primary, frame_);
    grid(input_grid, button_browse, 0, 2, 5, 0);
    auto* label_search_string =
        make_label("label_search_string", QStringLiteral("Поисковые слова:"), frame_);
    grid(input_grid, label_search_string, 1, 0, 20, 0, Qt::AlignLeft | Qt::AlignVCenter);
    entry_search_string_ = make_entry("entry_search_string", frame_);
    grid(input_grid, entry_search_string_, 1, 1, 5, 0);
    bind_right_click_menu(entry_search_string_);
    auto* button_search =
        make_button("button_search", QStringLiteral("Поиск"), ColorRole::warning, frame_);
    grid(input_grid, button_search, 2, 1, 0, 10);

    // The result frame.
    frame1_ = new QGroupBox(frame1_title, this);
    frame1_->setObjectName(QStringLiteral("frame1"));
    auto* result_grid = frame_grid(frame1_, 4, 2);
    text_results_ = new QTextEdit(frame1_);
    text_results_->setObjectName(QStringLiteral("text_results"));
    text_results_->setAcceptRichText(false);
    text_results_->setLineWrapMode(QTextEdit::WidgetWidth);
    // Words wrap whole; a word longer than a line (a long path) still breaks.
    text_results_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    size_text_area(text_results_);
    grid(result_grid, text_results_, 3, 0, 30, 10, Qt::AlignCenter, 2);
    bind_right_click_menu(text_results_);

    progress_bar_ = new ProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("progress_bar"));

    bind_right_click_menu(this);

    note_ = make_label("label", label_text, this);
    set_color_role(note_, ColorRole::light);

    connect(button_browse, &QPushButton::clicked, this,
            guarded("browse button", [this] { browse_directory(); }));
    connect(button_search, &QPushButton::clicked, this,
            guarded("search button", [command = std::move(search_command)] {
                if (command) command();
            }));

    place();
    // The icon goes on the main window's own native window. A widget's icon
    // would pass to every window it owns (the progress window, the results
    // dialog, the folder picker), and only the main window has one.
    (void)winId();
    windowHandle()->setIcon(window_icon);
}

MainWindow::~MainWindow() {
    if (the_main_window != this) return;
    // Whatever outlives the window (a run still going) sees it gone before
    // any of its widgets is destroyed.
    the_main_window = nullptr;
    QCoreApplication::quit();
}

void MainWindow::place() {
    const QSize area = size();
    frame_->setGeometry(place_of(frame_place, area));
    frame1_->setGeometry(place_of(frame1_place, area));
    const int h = progress_bar_->sizeHint().height();
    progress_bar_->setGeometry(scaled(progress_centre_x, area.width()) - progress_length / 2,
                               scaled(progress_centre_y, area.height()) - h / 2, progress_length,
                               h);
    note_->adjustSize();
    note_->move(note_offset, area.height() - note_offset - note_->height());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    ThrottledWindow::resizeEvent(event);
    run_guarded("placing the main window's widgets", [this] { place(); });
}

void MainWindow::browse_directory() {
    const QString folder = pick_folder(this);
    if (folder.isEmpty()) return;
    entry_directory_->setText(folder);
}

MainWindow* root() { return the_main_window; }

MainWindow* build_main_window(SearchCommand search_command) {
    delete the_main_window;
    auto window = std::make_unique<MainWindow>(std::move(search_command));
    the_main_window = window.release();
    the_main_window->show();
    return the_main_window;
}

void set_folder_picker(FolderPicker picker) { folder_picker() = std::move(picker); }

}  // namespace lexavo::app
