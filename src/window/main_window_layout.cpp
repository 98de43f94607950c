// Where the main window's controls sit and how they look. Their behaviour is wired up in
// main_window.cpp.
#include "window/main_window.h"

#include "charts/channel_chart.h"
#include "core/channel_table.h"
#include "core/record_text.h"
#include "window/window_look.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace orvanta {
namespace {

// The design measures in twips; 15 twips are one pixel at 96 dots per inch.
constexpr int Px(int twips) {
    return twips / 15;
}

QFont BoldFont(double points) {
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(points);
    return f;
}

// Channels in the grid's reading order, a list for each tab, as the table places them.
std::array<std::vector<int>, 2> GridOrder() {
    std::array<std::vector<int>, 2> order;
    for (const ChannelInfo& row : kChannels) {
        order[static_cast<std::size_t>(row.grid.tab)].push_back(row.number);
    }
    for (std::vector<int>& channels : order) {
        std::ranges::sort(channels, {}, [](int ch) {
            return std::pair(Channel(ch).grid.row, Channel(ch).grid.column);
        });
    }
    return order;
}

QLineEdit* StatusBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFixedHeight(Px(285));
    box->setReadOnly(true);
    box->setFrame(false);
    box->setFocusPolicy(Qt::NoFocus);
    SetBase(box, kWindowGrey);
    return box;
}

// The largest font, up to the window's own, in which every caption fits beside its value box.
QFont FittingGridFont(const QRadioButton* sample, int width) {
    QFont font = sample->font();
    QStyleOptionButton option;
    option.initFrom(sample);
    const int indicator =
        sample->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, sample) +
        sample->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, sample) + 4;
    for (double points = font.pointSizeF(); points > 6; points -= 0.25) {
        font.setPointSizeF(points);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (int ch = 0; ch < kChannelCount && fits; ++ch) {
            fits = metrics.horizontalAdvance(QString::fromUtf8(ChannelCaption(ch))) + indicator <=
                   width;
        }
        if (fits) {
            break;
        }
    }
    return font;
}

} // namespace

void MainWindow::buildLayout() {
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    client->setAutoFillBackground(true);
    QPalette grey = client->palette();
    grey.setColor(QPalette::Window, kWindowGrey);
    client->setPalette(grey);
    setCentralWidget(client);
    buildControls(client);
    fitTexts();
    buildMenus();
    // The design's plot area, the "B" box now below it, until the window has taken its size.
    MSChart1->setMinimumSize(Px(10215), Px(4575 - 255));
}

namespace {

// Wide enough for text in w's font, every digit counted as the font's widest.
int TextWidth(const QWidget* w, QString text) {
    const QFontMetrics metrics = w->fontMetrics();
    QChar widestDigit = '0';
    for (char d = '0'; d <= '9'; ++d) {
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widestDigit)) {
            widestDigit = QChar(d);
        }
    }
    for (QChar& c : text) {
        if (c.isDigit()) {
            c = widestDigit;
        }
    }
    return metrics.horizontalAdvance(text);
}

// A line edit's frame and margins around its text.
constexpr int kBoxMargins = 8;

// A label's width for its longest text, any digits counted as the widest, and never less than
// the design gave it: the layout then keeps the label that wide whatever it shows.
void FitLongest(QLabel* label, const QString& longest) {
    const QString kept = label->text();
    label->setText(longest);
    const QMargins margins = label->contentsMargins();
    const int width = std::max(
        {label->minimumWidth(), label->sizeHint().width(),
         TextWidth(label, longest) + margins.left() + margins.right() + 2 * label->margin()});
    label->setText(kept);
    label->setMinimumWidth(width);
}

// Columns of a tab's channel grid: the selector, the value box and the unit, then a gap.
constexpr int kGridColumnsPerChannel = 4;

} // namespace

void MainWindow::fitTexts() {
    // The value boxes: each column of a tab's grid as wide as its widest channel needs.
    using Column = std::pair<const QWidget*, int>; // the tab's page, the grid's column
    const auto columnOf = [](const QLineEdit* box) {
        const QLayout* grid = box->parentWidget()->layout();
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        static_cast<const QGridLayout*>(grid)->getItemPosition(grid->indexOf(box), &row, &column,
                                                               &rows, &columns);
        return Column(box->parentWidget(), column);
    };
    std::map<Column, int> needed;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const QLineEdit* box = Text1[static_cast<std::size_t>(ch)];
        const QString widest = QString::fromStdString(WidestChannelText(ch, decimalSeparator_));
        int& width = needed.try_emplace(columnOf(box), Px(735)).first->second;
        width = std::max(width, TextWidth(box, widest) + kBoxMargins);
    }
    for (QLineEdit* box : Text1) {
        box->setFixedWidth(needed.at(columnOf(box)));
    }

    FitLongest(Label6, "Linear transponder OFF");
    FitLongest(Label3, "OBC Timestamp: 20255/255/255 255:255:255");
    FitLongest(Label4, "RX Timestamp: 2022-12-28 23:59:59.999 UTC");
    FitLongest(Label2, "Peer is closing the connection");
    FitLongest(LabelSids, "SatNOGS: 999999 sent, 99999 waiting, 999 set aside");
    FitLongest(Label5, "AB1CDE-15->AB1CDE-15");

    // The record counter, for the most records the store holds.
    const QString most = QString::number(std::max(1, state_.store.capacity()));
    Text2->setFixedWidth(
        std::max(Px(975), TextWidth(Text2, "#" + most + " / " + most) + kBoxMargins));
}

void MainWindow::buildControls(QWidget* client) {
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(Px(120), Px(120), Px(105), Px(105));
    rows->setSpacing(0);

    // The top row: the TCP client, its lamp and state, the SatNOGS indicator, the addresses.
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    rows->addLayout(top);
    Check5 = new QCheckBox("TCP client", client);
    Check5->setObjectName("Check5");
    Check5->setMinimumWidth(Px(1380));
    Check5->setFixedHeight(Px(255));
    top->addWidget(Check5);

    Shape10 = new QLabel(client);
    Shape10->setObjectName("Shape10");
    Shape10->setFixedSize(Px(255), Px(135));
    Shape10->setStyleSheet("background-color: rgb(192, 192, 192); border: 1px solid black;");
    top->addSpacing(Px(60));
    top->addWidget(Shape10);
    top->addSpacing(Px(105));

    Label2 = new QLabel(client);
    Label2->setObjectName("Label2");
    Label2->setMinimumWidth(Px(3120));
    Label2->setStyleSheet("color: rgb(128, 128, 128);");
    top->addWidget(Label2);
    top->addSpacing(Px(105));

    LabelSids = new QLabel(client);
    LabelSids->setObjectName("LabelSids");
    LabelSids->setMinimumWidth(Px(3000));
    LabelSids->setStyleSheet("color: rgb(128, 128, 128);");
    top->addWidget(LabelSids);
    top->addSpacing(Px(105));
    top->addStretch(1);

    Label5 = new QLabel(client);
    Label5->setObjectName("Label5");
    Label5->setMinimumWidth(Px(2295));
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->setFont(BoldFont(8.25));
    Label5->setStyleSheet("color: rgb(0, 0, 255);");
    top->addWidget(Label5);
    top->addSpacing(Px(120));

    SSTab1 = new QTabWidget(client);
    SSTab1->setObjectName("SSTab1");
    SSTab1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rows->addSpacing(Px(480 - 120 - 255));
    rows->addWidget(SSTab1);
    std::array<QWidget*, 3> pages{};
    std::array<QGridLayout*, 2> grids{};
    const char* const captions[] = {"Beacon I", "Beacon II (ADCS)", "Photo Data"};
    for (int i = 0; i < 3; ++i) {
        pages[static_cast<std::size_t>(i)] = new QWidget;
        pages[static_cast<std::size_t>(i)]->setObjectName(QString("SSTab1_Page%1").arg(i));
        SSTab1->addTab(pages[static_cast<std::size_t>(i)], captions[i]);
    }
    for (std::size_t tab = 0; tab < grids.size(); ++tab) {
        grids[tab] = new QGridLayout(pages[tab]);
        grids[tab]->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
        grids[tab]->setSpacing(0);
        for (int slot = 0; slot < 3; ++slot) {
            const int first = kGridColumnsPerChannel * slot;
            // On to the next column's selector.
            if (slot < 2) {
                grids[tab]->setColumnMinimumWidth(first + 3, Px(225));
            }
            grids[tab]->setColumnStretch(first + 3, 1);
        }
    }

    // One group across both tabs, so that one channel at a time is selected.
    auto* selectors = new QButtonGroup(this);
    selectors->setObjectName("Option1");
    selectors->setExclusive(true);
    const auto order = GridOrder();
    for (std::size_t tab = 0; tab < order.size(); ++tab) {
        for (std::size_t slot = 0; slot < order[tab].size(); ++slot) {
            const int ch = order[tab][slot];
            const auto i = static_cast<std::size_t>(ch);
            const GridPlace& place = Channel(ch).grid;
            const int column = kGridColumnsPerChannel * place.column;
            const int row = place.row;
            Option1[i] = new QRadioButton("Option1", pages[tab]);
            Option1[i]->setObjectName(QString("Option1_%1").arg(ch));
            selectors->addButton(Option1[i], ch);
            Text1[i] = new QLineEdit(pages[tab]);
            Text1[i]->setObjectName(QString("Text1_%1").arg(ch));
            Label1[i] = new QLabel(pages[tab]);
            Label1[i]->setObjectName(QString("Label1_%1").arg(ch));
            grids[tab]->addWidget(Option1[i], row, column);
            grids[tab]->addWidget(Text1[i], row, column + 1);
            grids[tab]->addWidget(Label1[i], row, column + 2);
        }
    }

    const QFont gridFont = FittingGridFont(Option1[0], Px(1920) - 2);
    for (std::size_t i = 0; i < Option1.size(); ++i) {
        Option1[i]->setFont(gridFont);
        Option1[i]->setMinimumWidth(Px(1920));
        Option1[i]->setFixedHeight(Px(240));
        Text1[i]->setFont(gridFont);
        Text1[i]->setFixedHeight(Px(240));
        Label1[i]->setFont(gridFont);
        Label1[i]->setMinimumWidth(Px(2760 - 1920 - 735 + 495));
        Label1[i]->setIndent(Px(2760 - 1920 - 735));
    }

    // Below the second tab's channels, after half a row.
    auto* photos = new QHBoxLayout;
    photos->setContentsMargins(Px(240), Px(360), 0, 0);
    photos->setSpacing(Px(105));
    grids[1]->addLayout(photos, grids[1]->rowCount(), 0, 1, grids[1]->columnCount());
    grids[1]->setRowStretch(grids[1]->rowCount(), 1);
    Label7 = new QLabel("Photo Packets:", pages[1]);
    Label7->setObjectName("Label7");
    Label7->setMinimumWidth(Px(1575));
    photos->addWidget(Label7);
    Text6 = new QLineEdit(pages[1]);
    Text6->setObjectName("Text6");
    Text6->setFixedWidth(Px(1095));
    Text6->setReadOnly(true);
    photos->addWidget(Text6);
    photos->addStretch(1);

    QFont consolas("Monospace");
    consolas.setStyleHint(QFont::TypeWriter);
    consolas.setPointSizeF(8.25);
    auto* photoPage = new QVBoxLayout(pages[2]);
    photoPage->setContentsMargins(Px(120), Px(120), Px(120), Px(60));
    Text3 = new QPlainTextEdit(pages[2]);
    Text3->setObjectName("Text3");
    Text3->setFont(consolas);
    Text3->setReadOnly(true);
    Text3->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The page is as tall as the channel grids, whatever the text would like.
    Text3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    photoPage->addWidget(Text3);

    // The record's transponder state and its two timestamps.
    auto* stamps = new QHBoxLayout;
    stamps->setContentsMargins(Px(120), 0, 0, 0);
    stamps->setSpacing(0);
    rows->addSpacing(Px(4320 - 480 - 3615));
    rows->addLayout(stamps);
    Label6 = new QLabel(client);
    Label6->setObjectName("Label6");
    Label6->setMinimumWidth(Px(2415));
    Label6->setFont(BoldFont(8.25));
    Label6->setStyleSheet("color: rgb(0, 0, 255);");
    stamps->addWidget(Label6);
    stamps->addSpacing(Px(225));
    Label3 = new QLabel(client);
    Label3->setObjectName("Label3");
    Label3->setMinimumWidth(Px(3375));
    stamps->addWidget(Label3);
    stamps->addSpacing(Px(105));
    Label4 = new QLabel(client);
    Label4->setObjectName("Label4");
    Label4->setMinimumWidth(Px(4290));
    Label4->setFont(BoldFont(8.25));
    stamps->addWidget(Label4, 1);

    // The chart takes whatever room the window has beyond what the others need.
    Frame1 = new QGroupBox(client);
    Frame1->setObjectName("Frame1");
    Frame1->setFont(BoldFont(9.75));
    rows->addSpacing(Px(4680 - 4320 - 255));
    rows->addWidget(Frame1, 1);
    auto* chartBox = new QVBoxLayout(Frame1);
    // The group box keeps its title's room above these.
    chartBox->setContentsMargins(Px(75), 0, Px(75), 0);
    chartBox->setSpacing(0);
    MSChart1 = new ChannelChart(Frame1);
    MSChart1->setObjectName("MSChart1");
    MSChart1->setToolTip("graphical value");
    MSChart1->setFont(QApplication::font());
    MSChart1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    chartBox->addWidget(MSChart1, 1);
    // The "B" box right under the chart's time labels.
    Check1 = new QCheckBox("B", Frame1);
    Check1->setObjectName("Check1");
    Check1->setFixedHeight(Px(255));
    Check1->setChecked(true);
    QFont plain = Check1->font();
    plain.setBold(false);
    Check1->setFont(plain);
    auto* below = new QHBoxLayout;
    below->addStretch(1);
    below->addWidget(Check1);
    below->addSpacing(Px(240));
    chartBox->addLayout(below);
    chartBox->addSpacing(Px(60));

    // The bottom row: the snapshot button, the status line, the record counter and scroll bar.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(Px(105));
    rows->addSpacing(Px(105));
    rows->addLayout(bottom);
    Command1 = new QPushButton("S", client);
    Command1->setObjectName("Command1");
    Command1->setFixedSize(Px(495), Px(315));
    bottom->addWidget(Command1, 0, Qt::AlignTop);

    Text4 = StatusBox(client, "Text4");
    QPalette greyText = Text4->palette();
    greyText.setColor(QPalette::Text, QColor(128, 128, 128));
    Text4->setPalette(greyText);
    bottom->addWidget(Text4, 1, Qt::AlignTop);
    ImportProgress = new QProgressBar(client);
    ImportProgress->setObjectName("ImportProgress");
    ImportProgress->setFixedSize(Px(2535), Px(285));
    ImportProgress->setTextVisible(true);
    ImportProgress->hide();
    bottom->addWidget(ImportProgress, 0, Qt::AlignTop);
    ImportCancel = new QPushButton("Cancel", client);
    ImportCancel->setObjectName("ImportCancel");
    ImportCancel->setFixedHeight(Px(285));
    ImportCancel->hide();
    bottom->addWidget(ImportCancel, 0, Qt::AlignTop);

    Text2 = StatusBox(client, "Text2");
    Text2->setAlignment(Qt::AlignRight);
    bottom->addWidget(Text2, 0, Qt::AlignTop);

    HScroll1 = new QScrollBar(Qt::Horizontal, client);
    HScroll1->setObjectName("HScroll1");
    HScroll1->setFixedSize(Px(1335), Px(375));
    HScroll1->setRange(1, 32767);
    HScroll1->setValue(1);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    // Click or Tab gives it the keyboard: arrows, PgUp/PgDown, Home/End browse the records.
    HScroll1->setFocusPolicy(Qt::StrongFocus);
    bottom->addWidget(HScroll1);

    // Kept for the SatNOGS counts, never shown, as in the window's design.
    Text5 = new QPlainTextEdit(client);
    Text5->setObjectName("Text5");
    Text5->setFont(consolas);
    Text5->setReadOnly(true);
    Text5->hide();
    rows->addWidget(Text5);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("File");
    file->setObjectName("MnuFile");
    MnuOpenKISSFile = file->addAction("Open KISS File");
    MnuOpenKISSFile->setObjectName("MnuOpenKISSFile");
    MnuOpenServerLog = file->addAction("Open SatNOGS CSV");
    MnuOpenServerLog->setObjectName("MnuOpenServerLog");
    MenuFileExit = file->addAction("Exit");
    MenuFileExit->setObjectName("MenuFileExit");
    QMenu* tlm = bar->addMenu("TLM File");
    tlm->setObjectName("MnuSettings");
    WriteCSVFile = tlm->addAction("Write CSV File");
    WriteCSVFile->setObjectName("WriteCSVFile");
    WriteTLMFile = tlm->addAction("Write TLM File");
    WriteTLMFile->setObjectName("WriteTLMFile");
    MnuInfo = bar->addAction("Info");
    MnuInfo->setObjectName("MnuInfo");
    MnuAnalysis = bar->addAction("Analysis");
    MnuAnalysis->setObjectName("MnuAnalysis");
}

} // namespace orvanta
