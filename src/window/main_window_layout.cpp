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
#include <QGroupBox>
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

#include <algorithm>
#include <initializer_list>
#include <map>
#include <utility>

namespace orvanta {
namespace {

// The design measures in twips; 15 twips are one pixel at 96 dots per inch.
constexpr int Px(int twips) {
    return twips / 15;
}
QRect Twips(int l, int t, int w, int h) {
    return QRect(Px(l), Px(t), Px(w), Px(h));
}

constexpr int kClientWidth = 10680;
constexpr int kClientHeight = 10185;
// The cells' tops count from the tab control's top edge; the pages begin below the tab row.
constexpr int kTabRowHeight = 360;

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

QLineEdit* StatusBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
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
    client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    setCentralWidget(client);
    buildControls(client);
    fitTexts(client);
    buildMenus();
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

void Widen(QWidget* w, int by) {
    w->resize(w->width() + by, w->height());
}
void MoveRight(QWidget* w, int by) {
    w->move(w->x() + by, w->y());
}

// A label's width for its longest text.
int LabelWidth(QLabel* label, const QString& longest) {
    const QString kept = label->text();
    label->setText(longest);
    const int width = label->sizeHint().width();
    label->setText(kept);
    return width;
}

} // namespace

void MainWindow::fitTexts(QWidget* client) {
    // The value boxes: each column of a tab's grid as wide as its widest channel needs.
    using Column = std::pair<const QWidget*, int>; // the tab's page, the boxes' left edge
    std::map<Column, int> needed;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const QLineEdit* box = Text1[static_cast<std::size_t>(ch)];
        const QString widest = QString::fromStdString(WidestChannelText(ch, decimalSeparator_));
        int& width =
            needed.try_emplace(Column(box->parentWidget(), box->x()), box->width()).first->second;
        width = std::max(width, TextWidth(box, widest) + kBoxMargins);
    }
    std::map<const QWidget*, int> pageExtra;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        const Column column(Text1[i]->parentWidget(), Text1[i]->x());
        int shift = 0;
        for (const auto& [left, width] : needed) {
            if (left.first == column.first && left.second < column.second) {
                shift += width - Text1[i]->width();
            }
        }
        const int extra = needed.at(column) - Text1[i]->width();
        pageExtra[column.first] = std::max(pageExtra[column.first], shift + extra);
        MoveRight(Option1[i], shift);
        MoveRight(Text1[i], shift);
        Widen(Text1[i], extra);
        MoveRight(Label1[i], shift + extra);
    }
    int gridExtra = 0;
    for (const auto& [page, extra] : pageExtra) {
        gridExtra = std::max(gridExtra, extra);
    }

    // The timestamp line: each label as wide as its longest text, the next one after it.
    const int label6 = std::max(Label6->width(), LabelWidth(Label6, "Linear transponder OFF"));
    const int label3 =
        std::max(Label3->width(), LabelWidth(Label3, "OBC Timestamp: 20255/255/255 255:255:255"));
    const int label4 =
        std::max(Label4->width(), LabelWidth(Label4, "RX Timestamp: 2022-12-28 23:59:59.999 UTC"));
    const int label4Right = Label4->x() + Label4->width();
    Label6->resize(label6, Label6->height());
    Label3->setGeometry(std::max(Label3->x(), Label6->x() + label6 + Px(105)), Label3->y(), label3,
                        Label3->height());
    Label4->setGeometry(std::max(Label4->x(), Label3->x() + label3 + Px(105)), Label4->y(), label4,
                        Label4->height());
    const int rowExtra = std::max(0, Label4->x() + label4 - label4Right);

    // The top row: the TCP state, the SatNOGS indicator and the beacon's addresses side by
    // side, each as wide as its longest text; the addresses keep the row's right edge.
    const int label2 =
        std::max(Label2->width(), LabelWidth(Label2, "Peer is closing the connection"));
    const QMargins sidsMargins = LabelSids->contentsMargins();
    const QString sidsLongest = "SatNOGS: 999999 sent, 99999 waiting, 999 set aside";
    // Wide enough for any digits, and for what the label itself asks for.
    const int sids =
        std::max({LabelSids->width(), LabelWidth(LabelSids, sidsLongest),
                  TextWidth(LabelSids, sidsLongest) + sidsMargins.left() + sidsMargins.right()});
    const int label5 = std::max(Label5->width(), LabelWidth(Label5, "AB1CDE-15->AB1CDE-15"));
    const int label5Right = Label5->x() + Label5->width();
    Label2->resize(label2, Label2->height());
    LabelSids->setGeometry(Label2->x() + label2 + Px(105), LabelSids->y(), sids,
                           LabelSids->height());
    const int label5Left = LabelSids->x() + sids + Px(105);
    const int topExtra = std::max(0, label5Left + label5 - label5Right);
    Label5->setGeometry(label5Left, Label5->y(), label5Right + topExtra - label5Left,
                        Label5->height());

    // The record counter, for the most records the store holds.
    const QString most = QString::number(std::max(1, state_.store.capacity()));
    const int counter =
        std::max(Text2->width(), TextWidth(Text2, "#" + most + " / " + most) + kBoxMargins);
    const int counterExtra = counter - Text2->width();

    // The window grows by the most any of them needs; the rest moves along.
    const int grow = std::max({gridExtra, rowExtra, topExtra, counterExtra});
    if (grow <= 0) {
        return;
    }
    client->setFixedSize(client->width() + grow, client->height());
    for (QWidget* w : std::initializer_list<QWidget*>{SSTab1, Text3, Frame1, MSChart1, Text5}) {
        Widen(w, grow);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{Check1, HScroll1}) {
        MoveRight(w, grow);
    }
    Label5->resize(label5Right + grow - Label5->x(), Label5->height());
    Label4->resize(label4Right + grow - Label4->x(), Label4->height());
    Text2->setGeometry(HScroll1->x() - Px(105) - counter, Text2->y(), counter, Text2->height());
    Text4->resize(Text2->x() - Px(105) - Text4->x(), Text4->height());
    ImportProgress->move(Text4->x() + Text4->width() - ImportProgress->width(),
                         ImportProgress->y());
}

void MainWindow::buildControls(QWidget* client) {
    Check5 = new QCheckBox("TCP client", client);
    Check5->setObjectName("Check5");
    Check5->setGeometry(Twips(120, 120, 1380, 255));

    Shape10 = new QLabel(client);
    Shape10->setObjectName("Shape10");
    Shape10->setGeometry(Twips(1560, 180, 255, 135));
    Shape10->setStyleSheet("background-color: rgb(192, 192, 192); border: 1px solid black;");

    Label2 = new QLabel(client);
    Label2->setObjectName("Label2");
    Label2->setGeometry(Twips(1920, 120, 3120, 255));
    Label2->setStyleSheet("color: rgb(128, 128, 128);");

    LabelSids = new QLabel(client);
    LabelSids->setObjectName("LabelSids");
    LabelSids->setGeometry(Twips(5100, 120, 3000, 255));
    LabelSids->setStyleSheet("color: rgb(128, 128, 128);");

    Label5 = new QLabel(client);
    Label5->setObjectName("Label5");
    Label5->setGeometry(Twips(8160, 120, 2295, 255));
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->setFont(BoldFont(8.25));
    Label5->setStyleSheet("color: rgb(0, 0, 255);");

    SSTab1 = new QTabWidget(client);
    SSTab1->setObjectName("SSTab1");
    SSTab1->setGeometry(Twips(120, 480, 10455, 3615));
    std::array<QWidget*, 3> pages{};
    const char* const captions[] = {"Beacon I", "Beacon II (ADCS)", "Photo Data"};
    for (int i = 0; i < 3; ++i) {
        pages[static_cast<std::size_t>(i)] = new QWidget;
        pages[static_cast<std::size_t>(i)]->setObjectName(QString("SSTab1_Page%1").arg(i));
        SSTab1->addTab(pages[static_cast<std::size_t>(i)], captions[i]);
    }

    // One group across both tabs, so that one channel at a time is selected.
    auto* selectors = new QButtonGroup(this);
    selectors->setObjectName("Option1");
    selectors->setExclusive(true);
    const auto order = GridOrder();
    const int columnLeft[] = {120, 3600, 7080};
    for (std::size_t tab = 0; tab < order.size(); ++tab) {
        for (std::size_t slot = 0; slot < order[tab].size(); ++slot) {
            const int ch = order[tab][slot];
            const auto i = static_cast<std::size_t>(ch);
            const GridPlace& place = Channel(ch).grid;
            const int left = columnLeft[place.column];
            const int top = 480 + 240 * place.row - kTabRowHeight;
            Option1[i] = new QRadioButton("Option1", pages[tab]);
            Option1[i]->setObjectName(QString("Option1_%1").arg(ch));
            Option1[i]->setGeometry(Twips(left, top, 1815, 255));
            selectors->addButton(Option1[i], ch);
            Text1[i] = new QLineEdit(pages[tab]);
            Text1[i]->setObjectName(QString("Text1_%1").arg(ch));
            Text1[i]->setGeometry(Twips(left + 1920, top, 735, 285));
            Label1[i] = new QLabel(pages[tab]);
            Label1[i]->setObjectName(QString("Label1_%1").arg(ch));
            Label1[i]->setGeometry(Twips(left + 2760, top, 495, 255));
        }
    }

    const QFont gridFont = FittingGridFont(Option1[0], Px(1920) - 2);
    for (std::size_t i = 0; i < Option1.size(); ++i) {
        Option1[i]->setFont(gridFont);
        Option1[i]->resize(Px(1920) - 2, Option1[i]->height());
        Text1[i]->setFont(gridFont);
        Label1[i]->setFont(gridFont);
    }

    Label7 = new QLabel("Photo Packets:", pages[1]);
    Label7->setObjectName("Label7");
    Label7->setGeometry(Twips(360, 3000 - kTabRowHeight, 1575, 255));
    Text6 = new QLineEdit(pages[1]);
    Text6->setObjectName("Text6");
    Text6->setGeometry(Twips(2040, 3000 - kTabRowHeight, 1095, 285));
    Text6->setReadOnly(true);

    QFont consolas("Monospace");
    consolas.setStyleHint(QFont::TypeWriter);
    consolas.setPointSizeF(8.25);
    Text3 = new QPlainTextEdit(pages[2]);
    Text3->setObjectName("Text3");
    Text3->setGeometry(Twips(120, 360 - kTabRowHeight + 120, 10215, 3135 - 120));
    Text3->setFont(consolas);
    Text3->setReadOnly(true);
    Text3->setLineWrapMode(QPlainTextEdit::NoWrap);

    Label6 = new QLabel(client);
    Label6->setObjectName("Label6");
    Label6->setGeometry(Twips(240, 4320, 2415, 255));
    Label6->setFont(BoldFont(8.25));
    Label6->setStyleSheet("color: rgb(0, 0, 255);");
    Label3 = new QLabel(client);
    Label3->setObjectName("Label3");
    Label3->setGeometry(Twips(2880, 4320, 3375, 255));
    Label4 = new QLabel(client);
    Label4->setObjectName("Label4");
    Label4->setGeometry(Twips(6360, 4320, 4290, 255));
    Label4->setFont(BoldFont(8.25));

    Frame1 = new QGroupBox(client);
    Frame1->setObjectName("Frame1");
    Frame1->setGeometry(Twips(120, 4680, 10455, 4935));
    Frame1->setFont(BoldFont(9.75));
    MSChart1 = new ChannelChart(Frame1);
    MSChart1->setObjectName("MSChart1");
    MSChart1->setGeometry(Twips(120, 240, 10215, 4575));
    MSChart1->setToolTip("graphical value");
    MSChart1->setFont(QApplication::font());
    Check1 = new QCheckBox("B", Frame1);
    Check1->setObjectName("Check1");
    Check1->setGeometry(Twips(9720 - 150, 4560, 375 + 150, 255));
    Check1->setChecked(true);
    // The "B" box sits on the chart's bottom edge; the time labels end above it.
    QMargins margins = MSChart1->chart()->margins();
    margins.setBottom(margins.bottom() + Check1->height());
    MSChart1->chart()->setMargins(margins);
    QFont plain = Check1->font();
    plain.setBold(false);
    Check1->setFont(plain);

    Command1 = new QPushButton("S", client);
    Command1->setObjectName("Command1");
    Command1->setGeometry(Twips(120, 9720, 495, 315));

    Text4 = StatusBox(client, "Text4", Twips(720, 9720, 7335, 285));
    QPalette greyText = Text4->palette();
    greyText.setColor(QPalette::Text, QColor(128, 128, 128));
    Text4->setPalette(greyText);
    ImportProgress = new QProgressBar(client);
    ImportProgress->setObjectName("ImportProgress");
    ImportProgress->setGeometry(Twips(5520, 9720, 2535, 285));
    ImportProgress->setTextVisible(true);
    ImportProgress->hide();

    Text2 = StatusBox(client, "Text2", Twips(8160, 9720, 975, 285));
    Text2->setAlignment(Qt::AlignRight);

    HScroll1 = new QScrollBar(Qt::Horizontal, client);
    HScroll1->setObjectName("HScroll1");
    HScroll1->setGeometry(Twips(9240, 9720, 1335, 375));
    HScroll1->setRange(1, 32767);
    HScroll1->setValue(1);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    // Click or Tab gives it the keyboard: arrows, PgUp/PgDown, Home/End browse the records.
    HScroll1->setFocusPolicy(Qt::StrongFocus);

    // Kept for the SatNOGS counts, below the visible area as in the window's design.
    Text5 = new QPlainTextEdit(client);
    Text5->setObjectName("Text5");
    Text5->setGeometry(Twips(120, 10440, 10215, 3135));
    Text5->setFont(consolas);
    Text5->setReadOnly(true);
    Text5->hide();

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
