// SPDX-License-Identifier: AGPL-3.0-or-later
// The results dialog that ends a run: every entry of the results map with
// its match context, built from the thread that counted the run's last file.

#include "results_dialog.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "context_menu.h"
#include "guarded.h"
#include "lexavo/result_map.h"
#include "main_thread.h"
#include "main_window.h"
#include "text_area.h"
#include "theme.h"
#include "window_font.h"
#include "wrapping_label.h"

namespace lexavo::app {
namespace {

constexpr int dialog_x = 200;
constexpr int dialog_y = 200;
constexpr int dialog_width = 800;
constexpr int dialog_height = 800;
constexpr int main_frame_pad = 20;
constexpr int title_pady_below = 10;
constexpr int info_pady_below = 20;
constexpr int info_wrap_length = 700;
constexpr int frame_inner_pad = 10;
constexpr int stats_pady_below = 15;
constexpr int text_pad = 5;
constexpr int text_columns = 80;
constexpr int text_lines = 20;
constexpr int buttons_pady_above = 15;
constexpr int button_padx = 5;
// Entries written per main-thread operation: long listings are written in
// pieces so the main thread goes on serving events in between. A step of 200
// takes about 3 ms here.
constexpr std::size_t entries_per_step = 200;

const QString divider_line = QString(80, QChar(0x2500)) + QLatin1Char('\n');

// A named label style: everything it does not set stays the theme's.
struct LabelStyle {
    QFont font;
    QString foreground;

    void apply(QLabel* label) const {
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(foreground));
    }
};

// A text tag: the font and colours of the pieces that carry it. Without a
// background the text area's own shows.
QTextCharFormat text_tag(const QFont& font, const char* foreground, const char* background) {
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(QColor(QString::fromLatin1(foreground)));
    if (background != nullptr) format.setBackground(QColor(QString::fromLatin1(background)));
    return format;
}

// The label styles, fonts and tags of one dialog. A child of its window, so
// they are made, used and destroyed on the main thread, together with it.
class DialogLook : public QObject {
public:
    using QObject::QObject;
    LabelStyle title_style;
    LabelStyle info_style;
    QTextCharFormat title, highlight, content, separator, filepath;
};

// The dialog while it is being built. Only the main thread touches what
// these point to; they go null when the user closes the dialog meanwhile.
struct Dialog {
    QPointer<QWidget> top_final;
    QPointer<QVBoxLayout> main_column;
    QPointer<QWidget> main_frame;
    QPointer<QVBoxLayout> stats_column;
    QPointer<QTextEdit> text_widget;
    // The listing while it is written, not yet in the text area.
    QPointer<QTextDocument> listing;
    QPointer<DialogLook> look;
};

template <class T>
T* alive(const QPointer<T>& widget) {
    if (widget.isNull()) throw std::runtime_error("the results dialog has been closed");
    return widget.data();
}

QLabel* make_label(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QGroupBox* make_labelled_frame(const char* name, const QString& caption, QWidget* parent) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(frame_inner_pad, frame_inner_pad, frame_inner_pad, frame_inner_pad);
    column->setSpacing(0);
    return frame;
}

std::string info_text_of(const std::string& search_string) {
    return "Поскольку для перечисления всего недостаточно места, а также для сокращения времени "
           "поиска, мы перечислим здесь только первую '" +
           search_string + "'.\n" + std::string(20, ' ') + "\nОбратите внимание, что строк " +
           search_string +
           " может быть несколько. Откройте файлы ниже вручную, чтобы найти более подробную "
           "информацию.";
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// Entry `i` (from 1) of the listing: a divider from the second entry on, the
// path line, the context line and an empty line. Pieces of one tag that
// follow one another go in together: the same text in fewer insertions.
void append_entry(QTextCursor& end, const DialogLook& look, std::size_t i,
                  const lexavo::ResultMap::Entry& entry) {
    const auto& [key, value] = entry;
    if (i > 1) end.insertText(divider_line, look.separator);
    end.insertText(QStringLiteral("📄 "), look.content);
    end.insertText(q(key) + QLatin1Char('\n'), look.filepath);
    end.insertText(QStringLiteral("    Контекст:...") + q(value.before), look.content);
    end.insertText(q(value.term), look.highlight);
    end.insertText(q(value.after) + QStringLiteral("...\n\n"), look.content);
}

}  // namespace

void show_results_dialog(const std::string& search_string, const lexavo::ResultMap& resultdic) {
    Dialog d;
    // Not modal, and not kept on top: the main window stays usable.
    run_on_main_thread([&d] {
        auto* top_final = new QWidget(root(), Qt::Window);
        d.top_final = top_final;
        top_final->setObjectName(QStringLiteral("top_final"));
        top_final->setAttribute(Qt::WA_DeleteOnClose);
        top_final->setWindowTitle(QStringLiteral("Результаты поиска - Lexavo"));
        top_final->resize(dialog_width, dialog_height);
        top_final->move(dialog_x, dialog_y);
        auto* column = new QVBoxLayout(top_final);
        column->setContentsMargins(main_frame_pad, main_frame_pad, main_frame_pad, main_frame_pad);
        column->setSpacing(0);
        top_final->show();
    });
    run_on_main_thread([&d] {
        auto* look = new DialogLook(alive(d.top_final));
        d.look = look;
        look->title_style = {window_font("Arial", 14, true), QStringLiteral("#ffffff")};
        look->info_style = {window_font("Arial", 10, false), QStringLiteral("#ffffff")};
    });
    // The heading reads the same whatever the run found: the search ended.
    run_on_main_thread([&d] {
        QWidget* top_final = alive(d.top_final);
        auto* main_frame = new QWidget(top_final);
        main_frame->setObjectName(QStringLiteral("main_frame"));
        d.main_frame = main_frame;
        top_final->layout()->addWidget(main_frame);
        auto* column = new QVBoxLayout(main_frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        d.main_column = column;

        QLabel* title_label =
            make_label("title_label", QStringLiteral("Поиск успешно завершен!"), main_frame);
        alive(d.look)->title_style.apply(title_label);
        column->addWidget(title_label, 0, Qt::AlignHCenter);
        column->addSpacing(title_pady_below);
    });
    // The note says that only the first occurrence of each file is listed.
    const QString info_text = q(info_text_of(search_string));
    run_on_main_thread([&d, &info_text] {
        QWidget* main_frame = alive(d.main_frame);
        // A search string without blanks is one word, often longer than a
        // line: it breaks where the line ends.
        auto* info_label = new WrappingLabel(info_text, info_wrap_length, main_frame);
        info_label->setObjectName(QStringLiteral("info_label"));
        alive(d.look)->info_style.apply(info_label);
        info_label->setAlignment(Qt::AlignHCenter);
        alive(d.main_column)->addWidget(info_label, 0, Qt::AlignHCenter);
        alive(d.main_column)->addSpacing(info_pady_below);
    });
    // The statistics and the listing come from one copy of the map, so the
    // number stated is the number listed, while later runs write their own.
    run_on_main_thread([&d] {
        QWidget* main_frame = alive(d.main_frame);
        QGroupBox* stats_frame =
            make_labelled_frame("stats_frame", QStringLiteral("Статистика поиска"), main_frame);
        d.stats_column = static_cast<QVBoxLayout*>(stats_frame->layout());
        alive(d.main_column)->addWidget(stats_frame);
        alive(d.main_column)->addSpacing(stats_pady_below);
    });
    const std::vector<lexavo::ResultMap::Entry> entries = resultdic.snapshot();
    const std::size_t total_matches = entries.size();
    const QString stats_text =
        QStringLiteral("Всего файлов с совпадениями: ") + QString::number(total_matches);
    run_on_main_thread([&d, &stats_text] {
        QVBoxLayout* column = alive(d.stats_column);
        QLabel* stats_label = make_label("stats_label", stats_text, column->parentWidget());
        alive(d.look)->info_style.apply(stats_label);
        column->addWidget(stats_label, 0, Qt::AlignHCenter);
    });
    // The listing takes the dialog's spare height.
    run_on_main_thread([&d] {
        QWidget* main_frame = alive(d.main_frame);
        QGroupBox* results_frame = make_labelled_frame(
            "results_frame", QStringLiteral("Подробные результаты"), main_frame);
        alive(d.main_column)->addWidget(results_frame, 1);
        auto* text_widget = new TextArea(text_columns, text_lines, results_frame);
        text_widget->setObjectName(QStringLiteral("text_widget"));
        text_widget->setFont(window_font("Consolas", 10, false));
        text_widget->setStyleSheet(
            QStringLiteral("QTextEdit { background-color: #2d3748; color: #e2e8f0; }"));
        auto* pad = new QHBoxLayout;
        pad->setContentsMargins(text_pad, text_pad, text_pad, text_pad);
        pad->addWidget(text_widget);
        static_cast<QVBoxLayout*>(results_frame->layout())->addLayout(pad, 1);
        bind_right_click_menu(text_widget);
        d.text_widget = text_widget;
    });
    // Fonts and tags belong to the dialog and go with it.
    run_on_main_thread([&d] {
        const QFont large_font = window_font("Arial", 13, true);
        const QFont highlight_font = window_font("Arial", 11, true);
        const QFont consolas = window_font("Consolas", 10, false);
        const QFont consolas_bold = window_font("Consolas", 10, true);
        DialogLook* look = alive(d.look);
        look->title = text_tag(large_font, "#f7fafc", "#4a5568");
        look->highlight = text_tag(highlight_font, "#feb2b2", "#742a2a");
        look->content = text_tag(consolas, "#e2e8f0", nullptr);
        look->separator = text_tag(consolas, "#718096", nullptr);
        look->filepath = text_tag(consolas_bold, "#90cdf4", "#2a4365");
    });
    // The listing is written into a document of its own, which no view lays
    // out, and then shown in the area at once: an area lays out what is added
    // to it piece by piece, which took seconds for thousands of entries.
    run_on_main_thread([&d] {
        QTextEdit* text_widget = alive(d.text_widget);
        auto* listing = new QTextDocument(text_widget);
        listing->setDefaultFont(text_widget->font());
        listing->setDocumentMargin(text_widget->document()->documentMargin());
        // Writing the listing is not an edit that the user could undo.
        listing->setUndoRedoEnabled(false);
        d.listing = listing;
    });
    // Every piece is appended at the end, in its tag.
    if (entries.empty()) {
        run_on_main_thread([&d] {
            const DialogLook* look = alive(d.look);
            QTextCursor end(alive(d.listing));
            end.movePosition(QTextCursor::End);
            end.insertText(QStringLiteral("🔍 Совпадения по поисковому запросу не найдены.\n"),
                           look->title);
            end.insertText(QStringLiteral("   Попробуйте использовать другой поисковый запрос или "
                                          "проверьте выбор файла.\n"),
                           look->content);
        });
    }
    for (std::size_t first = 0; first < entries.size(); first += entries_per_step) {
        const std::size_t last = std::min(entries.size(), first + entries_per_step);
        run_on_main_thread([&d, &entries, first, last] {
            const DialogLook* look = alive(d.look);
            QTextCursor end(alive(d.listing));
            end.movePosition(QTextCursor::End);
            // One edit for the whole step: half the cost of an edit per piece.
            end.beginEditBlock();
            for (std::size_t k = first; k < last; ++k) {
                append_entry(end, *look, k + 1, entries[k]);
            }
            end.endEditBlock();
        });
    }
    run_on_main_thread([&d] {
        QTextDocument* listing = alive(d.listing);
        listing->setUndoRedoEnabled(true);
        alive(d.text_widget)->setDocument(listing);
    });
    // Placed last, the button row stays under the listing, centred.
    run_on_main_thread([&d] {
        QWidget* main_frame = alive(d.main_frame);
        QVBoxLayout* column = alive(d.main_column);
        auto* button_frame = new QWidget(main_frame);
        button_frame->setObjectName(QStringLiteral("button_frame"));
        column->addSpacing(buttons_pady_above);
        column->addWidget(button_frame, 0, Qt::AlignHCenter);
        auto* row = new QHBoxLayout(button_frame);
        row->setContentsMargins(button_padx, 0, button_padx, 0);
        auto* close_button = new QPushButton(QStringLiteral("Закрыть результаты"), button_frame);
        close_button->setObjectName(QStringLiteral("close_button"));
        close_button->setAutoDefault(false);
        set_color_role(close_button, ColorRole::danger);
        QWidget* top_final = alive(d.top_final);
        QObject::connect(
            close_button, &QPushButton::clicked, top_final,
            guarded("results dialog's close button", [top_final](bool) { top_final->close(); }));
        row->addWidget(close_button);
    });
    // The listing stays editable and is not scrolled: it shows its start.
}

}  // namespace lexavo::app
