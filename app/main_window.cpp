// SPDX-License-Identifier: AGPL-3.0-or-later
// The main window: its widgets, their placement, and the handlers of its
// two buttons.

#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "context_menu.h"
#include "guarded.h"
#include "icon.h"
#include "search_run.h"
#include "theme.h"

namespace lexavo::app {

QWidget* root = nullptr;
QLineEdit* entry_directory = nullptr;
QLineEdit* entry_search_string = nullptr;
QTextEdit* text_results = nullptr;
QProgressBar* progress_bar = nullptr;

namespace {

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
// The note's bottom-left corner sits this far right of and above the
// window's bottom-left corner.
constexpr int note_offset = 10;
// Tk-style progress bars start with a maximum of 100.
constexpr int initial_progress_maximum = 100;

const QString frame_title = QStringLiteral(
    "поиск слов из файлов, заканчивающихся на .txt, .pdf, .docx, .xlsx, .xls, .html, .csv, "
    ".pptx, .doc, .ppt");
const QString frame1_title = QStringLiteral("Результаты поиска следующие:");
const QString label_text = QStringLiteral(
    "При поиске в файлах старых форматов, таких как .ppt или .doc, на вашем компьютере должен "
    "быть установлен Microsoft Office или WPS.");

// The bar's value and maximum as the run set them, which may lie outside
// what QProgressBar can show.
constexpr const char progress_maximum_property[] = "run_maximum";
constexpr const char progress_value_property[] = "run_value";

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

std::function<void()>& search_command() {
    static std::function<void()> command;
    return command;
}

QString pick_folder(QWidget* parent) {
    if (folder_picker()) return folder_picker()(parent);
    return QFileDialog::getExistingDirectory(parent);
}

void show_progress(QProgressBar* bar) {
    const int maximum = bar->property(progress_maximum_property).toInt();
    const int value = bar->property(progress_value_property).toInt();
    if (maximum <= 0) {
        // A range of 0 to 0 would make QProgressBar a busy indicator.
        bar->setRange(0, 1);
        bar->setValue(0);
    } else {
        bar->setRange(0, maximum);
        bar->setValue(std::clamp(value, 0, maximum));
    }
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

class MainWindow : public QWidget {
public:
    MainWindow() { setObjectName(QStringLiteral("root")); }

    ~MainWindow() override {
        if (root != this) return;  // a window whose building failed
        // Whatever outlives the window (a run still going) sees it gone
        // before any of its widgets is destroyed.
        root = nullptr;
        entry_directory = nullptr;
        entry_search_string = nullptr;
        text_results = nullptr;
        progress_bar = nullptr;
        QCoreApplication::quit();
    }

    QGroupBox* frame = nullptr;
    QGroupBox* frame1 = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* note = nullptr;

    // Keeps the placed widgets at their places relative to the inner area.
    void place() {
        const QSize area = size();
        if (frame) frame->setGeometry(place_of(frame_place, area));
        if (frame1) frame1->setGeometry(place_of(frame1_place, area));
        if (bar) {
            const int h = bar->sizeHint().height();
            bar->setGeometry(scaled(progress_centre_x, area.width()) - progress_length / 2,
                             scaled(progress_centre_y, area.height()) - h / 2, progress_length, h);
        }
        if (note) {
            note->adjustSize();
            note->move(note_offset, area.height() - note_offset - note->height());
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        run_guarded("placing the main window's widgets", [this] { place(); });
    }
};

}  // namespace

QWidget* build_main_window() {
    delete root;

    auto window = std::make_unique<MainWindow>();
    auto* w = window.get();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("Lexavo"));
    w->setMinimumSize(0, 0);
    w->setMaximumSize(largest_width, largest_height);
    w->setWindowOpacity(1.0);
    w->resize(inner_width, inner_height);
    w->move(frame_x, frame_y);
    const QIcon window_icon = decode_window_icon(icon::img());

    // The input frame.
    auto* frame = new QGroupBox(frame_title, w);
    frame->setObjectName(QStringLiteral("frame"));
    w->frame = frame;
    auto* input_grid = frame_grid(frame, 3, 3);
    auto* label_directory = make_label("label_directory", QStringLiteral("Каталог:"), frame);
    grid(input_grid, label_directory, 0, 0, 20, 20, Qt::AlignLeft | Qt::AlignVCenter);
    auto* directory = make_entry("entry_directory", frame);
    grid(input_grid, directory, 0, 1, 5, 0);
    bind_right_click_menu(directory);
    auto* button_browse =
        make_button("button_browse", QStringLiteral("Просматривать"), ColorRole::primary, frame);
    grid(input_grid, button_browse, 0, 2, 5, 0);
    auto* label_search_string =
        make_label("label_search_string", QStringLiteral("Поисковые слова:"), frame);
    grid(input_grid, label_search_string, 1, 0, 20, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* search_string = make_entry("entry_search_string", frame);
    grid(input_grid, search_string, 1, 1, 5, 0);
    bind_right_click_menu(search_string);
    auto* button_search =
        make_button("button_search", QStringLiteral("Поиск"), ColorRole::warning, frame);
    grid(input_grid, button_search, 2, 1, 0, 10);

    // The result frame.
    auto* frame1 = new QGroupBox(frame1_title, w);
    frame1->setObjectName(QStringLiteral("frame1"));
    w->frame1 = frame1;
    auto* result_grid = frame_grid(frame1, 4, 2);
    auto* results = new QTextEdit(frame1);
    results->setObjectName(QStringLiteral("text_results"));
    results->setAcceptRichText(false);
    results->setLineWrapMode(QTextEdit::WidgetWidth);
    // Words wrap whole; a word longer than a line (a long path) still breaks.
    results->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    size_text_area(results);
    grid(result_grid, results, 3, 0, 30, 10, Qt::AlignCenter, 2);
    bind_right_click_menu(results);

    auto* bar = new QProgressBar(w);
    bar->setObjectName(QStringLiteral("progress_bar"));
    bar->setOrientation(Qt::Horizontal);
    bar->setTextVisible(false);
    bar->setProperty(progress_maximum_property, initial_progress_maximum);
    bar->setProperty(progress_value_property, 0);
    show_progress(bar);
    w->bar = bar;

    bind_right_click_menu(w);

    auto* note = make_label("label", label_text, w);
    set_color_role(note, ColorRole::light);
    w->note = note;

    QObject::connect(button_browse, &QPushButton::clicked, w,
                     guarded("browse button", [] { browse_directory(); }));
    QObject::connect(button_search, &QPushButton::clicked, w, guarded("search button", [] {
                         if (search_command()) {
                             search_command()();
                         } else {
                             check_and_start_search();
                         }
                     }));

    w->place();
    // The icon goes on the main window's own native window. A widget's icon
    // would pass to every window it owns (the progress window, the results
    // dialog, the folder picker), and only the main window has one.
    (void)w->winId();
    w->windowHandle()->setIcon(window_icon);
    root = window.release();
    entry_directory = directory;
    entry_search_string = search_string;
    text_results = results;
    progress_bar = bar;
    root->show();
    return root;
}

void set_progress_maximum(int maximum) {
    if (!progress_bar) return;
    progress_bar->setProperty(progress_maximum_property, maximum);
    show_progress(progress_bar);
}

void set_progress_value(int value) {
    if (!progress_bar) return;
    progress_bar->setProperty(progress_value_property, value);
    show_progress(progress_bar);
}

void browse_directory() {
    const QString folder = pick_folder(root);
    if (folder.isEmpty()) return;
    if (entry_directory) entry_directory->setText(folder);
}

void set_folder_picker(FolderPicker picker) { folder_picker() = std::move(picker); }

void set_search_command(std::function<void()> command) { search_command() = std::move(command); }

}  // namespace lexavo::app
