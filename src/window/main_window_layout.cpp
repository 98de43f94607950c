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
    // Whole-number division, so any part of a pixel is dropped: Px(285) is 19 and Px(100) would be
    // 6. Sums of design measures are best added inside one call, as Px(4575 - 255), so that
    // rounding happens once.
    return twips / 15;
}

// Starts from the application's font, so the family follows the desktop and only weight and size
// differ.
QFont BoldFont(double points) {
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(points);
    return f;
}

// Channels in the grid's reading order, a list for each tab, as the table places them.
std::array<std::vector<int>, 2> GridOrder() {
    // The tab's value is used directly as the index, so a channel's tab must be 0 or 1; the third
    // page holds no channels.
    std::array<std::vector<int>, 2> order;
    for (const ChannelInfo& row : kChannels) {
        order[static_cast<std::size_t>(row.grid.tab)].push_back(row.number);
    }
    for (std::vector<int>& channels : order) {
        // Pairs compare by row first and by column only within the same row, so a channel at row
        // 0, column 2 comes before one at row 1, column 0. The order matters because Qt's default
        // Tab order follows the order in which widgets are created.
        std::ranges::sort(channels, {}, [](int ch) {
            return std::pair(Channel(ch).grid.row, Channel(ch).grid.column);
        });
    }
    return order;
}

// Shared by the status line and the record counter: a read-only line edit without frame, on the
// window's grey. Width and alignment are left to the caller.
QLineEdit* StatusBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFixedHeight(Px(285));
    box->setReadOnly(true);
    box->setFrame(false);
    // Neither Tab nor a click can put the keyboard here, so the focus stays with controls that use
    // it.
    box->setFocusPolicy(Qt::NoFocus);
    SetBase(box, kWindowGrey);
    return box;
}

// The largest font, up to the window's own, in which every caption fits beside its value box.
QFont FittingGridFont(const QRadioButton* sample, int width) {
    // Tries sizes downward from the sample's own and stops at the first that fits all captions. If
    // none fits, the last size tried is returned, which is still above 6 points; from 9 points
    // that is 6.25. A font already at 6 or less, or one sized in pixels, whose point size reads as
    // -1, comes back unchanged.
    QFont font = sample->font();
    QStyleOptionButton option;
    option.initFrom(sample);
    // The room a radio button needs besides its caption: the round mark and the gap after it, both
    // asked of the current style, and 4 pixels to spare.
    const int indicator =
        sample->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, sample) +
        sample->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, sample) + 4;
    for (double points = font.pointSizeF(); points > 6; points -= 0.25) {
        font.setPointSizeF(points);
        const QFontMetrics metrics(font);
        bool fits = true;
        // The captions are measured from the channel table, not from the buttons, so the buttons'
        // present texts don't matter. The first caption that is too wide ends the loop and sends
        // the search on to the next smaller size.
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

// The order counts: fitTexts() measures controls and reads grid positions that buildControls() has
// made, buildMenus() adds an action to the lamp and the connection state, and the chart must exist
// before its minimum size is set.
void MainWindow::buildLayout() {
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    // Without this a child widget doesn't paint its own palette's window colour, and the grey set
    // below would not show.
    client->setAutoFillBackground(true);
    QPalette grey = client->palette();
    grey.setColor(QPalette::Window, kWindowGrey);
    client->setPalette(grey);
    setCentralWidget(client);
    buildControls(client);
    fitTexts();
    buildMenus();
    // The design's plot area, the "B" box now below it, until the window has taken its size.
    chart->setMinimumSize(Px(10215), Px(4575 - 255));
}

namespace {

// Wide enough for text in w's font, every digit counted as the font's widest.
int TextWidth(const QWidget* w, QString text) {
    // In a proportional font "111" may be narrower than "888". Replacing each digit with the
    // widest one gives a width that holds for any number with as many digits, so a box doesn't
    // have to grow as its value changes.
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
    // The text is swapped only for measuring: sizeHint() answers for the text the label holds, so
    // the longest one goes in and the old one is put back. The label's font must be final before
    // this runs, as the result is not updated when the font changes.
    const QString kept = label->text();
    label->setText(longest);
    const QMargins margins = label->contentsMargins();
    // The largest of three: the design's minimum, the size hint for the longest text as written,
    // and the same text with widest digits plus margins, which the hint alone would not allow for.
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
    // Finds a box's cell by asking the layout of its parent page. The cast relies on
    // buildControls() having given that page a QGridLayout and put the box in it. The page is part
    // of the key, so column 1 of the first tab and column 1 of the second are sized apart.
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
        const QLineEdit* box = valueBoxes[static_cast<std::size_t>(ch)];
        const QString widest = QString::fromStdString(WidestChannelText(ch, decimalSeparator_));
        // The first channel of a column enters the design's 735 twips, 49 pixels; for later ones
        // try_emplace leaves the entry alone and returns it. A text of 38 pixels needs 46 with
        // margins, so the column stays at 49, while one of 60 widens it to 68.
        int& width = needed.try_emplace(columnOf(box), Px(735)).first->second;
        width = std::max(width, TextWidth(box, widest) + kBoxMargins);
    }
    // A second pass, since a column's width is settled only when its last channel has been
    // measured. Equal widths keep the units beside the boxes in line.
    for (QLineEdit* box : valueBoxes) {
        box->setFixedWidth(needed.at(columnOf(box)));
    }

    // These texts are samples for measuring and are not left on show. Only their letters and the
    // number of digits count, as the digits are widened anyway. A longer wording elsewhere needs
    // its sample here lengthened too, or the label may push its neighbours when it appears.
    FitLongest(transponderState, "Linear transponder OFF");
    FitLongest(obcTimestamp, "OBC Timestamp: 20255/255/255 255:255:255");
    FitLongest(rxTimestamp, "RX Timestamp: 2022-12-28 23:59:59.999 UTC");
    FitLongest(connectionState, "Peer is closing the connection");
    FitLongest(soundCounts, "99999 frames, 99999 FCS failures");
    FitLongest(satnogsIndicator, "SatNOGS: 999999 sent, 99999 waiting, 999 set aside");
    FitLongest(beaconAddresses, "AB1CDE-15->AB1CDE-15");

    // The record counter, for the most records the store holds.
    const QString most = QString::number(std::max(1, state_.store.capacity()));
    // With a capacity of 5000 the text measured is "#5000 / 5000". The result is never below the
    // design's 975 twips, 65 pixels, and a capacity of 0 is measured as 1.
    recordCounter->setFixedWidth(
        std::max(Px(975), TextWidth(recordCounter, "#" + most + " / " + most) + kBoxMargins));
}

// Builds the window from top to bottom as rows of one vertical layout and keeps the controls in
// members for the other methods. Each widget ends up with a Qt parent that deletes it, so the
// members don't own what they point to.
void MainWindow::buildControls(QWidget* client) {
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(Px(120), Px(120), Px(105), Px(105));
    // No automatic spacing: the gaps between rows are added one by one, mostly as differences of
    // the design's coordinates.
    rows->setSpacing(0);

    // The top row: the TCP client, its lamp and state, the SatNOGS indicator, the addresses.
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    rows->addLayout(top);
    tcpClientCheck = new QCheckBox("TCP client", client);
    tcpClientCheck->setObjectName("Check5");
    tcpClientCheck->setMinimumWidth(Px(1380));
    tcpClientCheck->setFixedHeight(Px(255));
    top->addWidget(tcpClientCheck);

    connectionLamp = new QLabel(client);
    connectionLamp->setObjectName("Shape10");
    connectionLamp->setFixedSize(Px(255), Px(135));
    // setStyleSheet() replaces the whole sheet, so code that recolours the lamp has to give the
    // border again to keep it.
    connectionLamp->setStyleSheet("background-color: rgb(192, 192, 192); border: 1px solid black;");
    top->addSpacing(Px(60));
    top->addWidget(connectionLamp);
    top->addSpacing(Px(105));

    connectionState = new QLabel(client);
    connectionState->setObjectName("Label2");
    connectionState->setMinimumWidth(Px(3120));
    connectionState->setStyleSheet("color: rgb(128, 128, 128);");
    top->addWidget(connectionState);
    top->addSpacing(Px(105));

    soundCardCheck = new QCheckBox("Sound card", client);
    soundCardCheck->setObjectName("SoundCardCheck");
    soundCardCheck->setFixedHeight(Px(255));
    top->addWidget(soundCardCheck);
    top->addSpacing(Px(60));
    soundLevel = new QProgressBar(client);
    soundLevel->setObjectName("SoundLevel");
    soundLevel->setRange(0, 100);
    soundLevel->setValue(0);
    soundLevel->setTextVisible(false);
    soundLevel->setFixedSize(Px(600), Px(135));
    soundLevel->setToolTip("the sound card's input level");
    top->addWidget(soundLevel);
    top->addSpacing(Px(105));
    soundCounts = new QLabel(client);
    soundCounts->setObjectName("SoundCounts");
    soundCounts->setStyleSheet("color: rgb(128, 128, 128);");
    top->addWidget(soundCounts);
    top->addSpacing(Px(105));

    satnogsIndicator = new QLabel(client);
    satnogsIndicator->setObjectName("LabelSids");
    satnogsIndicator->setMinimumWidth(Px(3000));
    satnogsIndicator->setStyleSheet("color: rgb(128, 128, 128);");
    top->addWidget(satnogsIndicator);
    top->addSpacing(Px(105));
    // Takes up spare width, which keeps the beacon's addresses at the right edge when the window
    // grows.
    top->addStretch(1);

    beaconAddresses = new QLabel(client);
    beaconAddresses->setObjectName("Label5");
    beaconAddresses->setMinimumWidth(Px(2295));
    beaconAddresses->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    beaconAddresses->setFont(BoldFont(8.25));
    beaconAddresses->setStyleSheet("color: rgb(0, 0, 255);");
    top->addWidget(beaconAddresses);
    top->addSpacing(Px(120));

    channelTabs = new QTabWidget(client);
    channelTabs->setObjectName("SSTab1");
    // The fixed height keeps the tabs from taking room when the window gets taller; it goes to the
    // chart instead.
    channelTabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The tabs start at 480 twips in the design; less the top margin of 120 and the first row's
    // 255, a gap of 105 is left, 7 pixels.
    rows->addSpacing(Px(480 - 120 - 255));
    rows->addWidget(channelTabs);
    std::array<QWidget*, 3> pages{};
    std::array<QGridLayout*, 2> grids{};
    const char* const captions[] = {"Beacon I", "Beacon II (ADCS)", "Photo Data"};
    for (int i = 0; i < 3; ++i) {
        // Made without a parent, since addTab() hands the page over to the tab widget.
        pages[static_cast<std::size_t>(i)] = new QWidget;
        pages[static_cast<std::size_t>(i)]->setObjectName(QString("SSTab1_Page%1").arg(i));
        channelTabs->addTab(pages[static_cast<std::size_t>(i)], captions[i]);
    }
    // Only the first two pages get a channel grid; the photo page has a layout of its own further
    // down.
    for (std::size_t tab = 0; tab < grids.size(); ++tab) {
        grids[tab] = new QGridLayout(pages[tab]);
        grids[tab]->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
        grids[tab]->setSpacing(0);
        // Three channels fit side by side, four grid columns each: the first uses columns 0 to 2
        // with its gap in 3, the second 4 to 6 with 7, the third 8 to 10 with 11.
        for (int slot = 0; slot < 3; ++slot) {
            const int first = kGridColumnsPerChannel * slot;
            // On to the next column's selector.
            if (slot < 2) {
                grids[tab]->setColumnMinimumWidth(first + 3, Px(225));
            }
            // Spare width goes to the three gap columns in equal shares, the last included, so
            // selectors, boxes and units stay close together.
            grids[tab]->setColumnStretch(first + 3, 1);
        }
    }

    // One group across both tabs, so that one channel at a time is selected.
    auto* selectors = new QButtonGroup(this);
    selectors->setObjectName("Option1");
    // Radio buttons left to themselves exclude only those with the same parent, so without the
    // group each tab would keep a selection of its own.
    selectors->setExclusive(true);
    const auto order = GridOrder();
    // Widgets are created in reading order but stored by channel number: channelSelectors,
    // valueBoxes and unitLabels at index i belong to channel i, wherever it sits in the grid.
    for (std::size_t tab = 0; tab < order.size(); ++tab) {
        for (std::size_t slot = 0; slot < order[tab].size(); ++slot) {
            const int ch = order[tab][slot];
            const auto i = static_cast<std::size_t>(ch);
            const GridPlace& place = Channel(ch).grid;
            // A channel in the table's column 2 has its selector in grid column 8, its value box
            // in 9 and its unit in 10.
            const int column = kGridColumnsPerChannel * place.column;
            const int row = place.row;
            channelSelectors[i] = new QRadioButton("Option1", pages[tab]);
            channelSelectors[i]->setObjectName(QString("Option1_%1").arg(ch));
            // The button's id is its channel number, so the group's checkedId() gives the channel
            // straight away.
            selectors->addButton(channelSelectors[i], ch);
            valueBoxes[i] = new QLineEdit(pages[tab]);
            valueBoxes[i]->setObjectName(QString("Text1_%1").arg(ch));
            unitLabels[i] = new QLabel(pages[tab]);
            unitLabels[i]->setObjectName(QString("Label1_%1").arg(ch));
            grids[tab]->addWidget(channelSelectors[i], row, column);
            grids[tab]->addWidget(valueBoxes[i], row, column + 1);
            grids[tab]->addWidget(unitLabels[i], row, column + 2);
        }
    }

    // Needs the selectors to exist, as the first one serves as the sample. The captions get 126
    // pixels, two less than the selector's minimum of 128, and one size is used for both tabs.
    const QFont gridFont = FittingGridFont(channelSelectors[0], Px(1920) - 2);
    for (std::size_t i = 0; i < channelSelectors.size(); ++i) {
        channelSelectors[i]->setFont(gridFont);
        channelSelectors[i]->setMinimumWidth(Px(1920));
        channelSelectors[i]->setFixedHeight(Px(240));
        valueBoxes[i]->setFont(gridFont);
        valueBoxes[i]->setFixedHeight(Px(240));
        unitLabels[i]->setFont(gridFont);
        // 600 twips, 40 pixels: 105 for the gap after the value box, made by the indent below, and
        // 495 for the unit itself.
        unitLabels[i]->setMinimumWidth(Px(2760 - 1920 - 735 + 495));
        unitLabels[i]->setIndent(Px(2760 - 1920 - 735));
    }

    // Below the second tab's channels, after half a row.
    auto* photos = new QHBoxLayout;
    photos->setContentsMargins(Px(240), Px(360), 0, 0);
    photos->setSpacing(Px(105));
    // Rows count from 0, so rowCount() names the first row below the channels, and the photo line
    // spans the full width of the grid.
    grids[1]->addLayout(photos, grids[1]->rowCount(), 0, 1, grids[1]->columnCount());
    // rowCount() has grown by the line just added, so this stretches the empty row beneath it.
    // With 8 rows of channels the photos are in row 8 and the stretch is in row 9, which keeps the
    // rows above packed at the top.
    grids[1]->setRowStretch(grids[1]->rowCount(), 1);
    photoPacketsCaption = new QLabel("Photo Packets:", pages[1]);
    photoPacketsCaption->setObjectName("Label7");
    photoPacketsCaption->setMinimumWidth(Px(1575));
    photos->addWidget(photoPacketsCaption);
    photoPacketCount = new QLineEdit(pages[1]);
    photoPacketCount->setObjectName("Text6");
    photoPacketCount->setFixedWidth(Px(1095));
    photoPacketCount->setReadOnly(true);
    photos->addWidget(photoPacketCount);
    photos->addStretch(1);

    QFont consolas("Monospace");
    // If no family of that name is installed, the hint steers Qt towards another fixed-pitch font,
    // so that columns of text stay aligned.
    consolas.setStyleHint(QFont::TypeWriter);
    consolas.setPointSizeF(8.25);
    auto* photoPage = new QVBoxLayout(pages[2]);
    photoPage->setContentsMargins(Px(120), Px(120), Px(120), Px(60));
    photoLines = new QPlainTextEdit(pages[2]);
    photoLines->setObjectName("Text3");
    photoLines->setFont(consolas);
    photoLines->setReadOnly(true);
    photoLines->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The page is as tall as the channel grids, whatever the text would like.
    photoLines->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    photoPage->addWidget(photoLines);

    // The record's transponder state and its two timestamps.
    auto* stamps = new QHBoxLayout;
    stamps->setContentsMargins(Px(120), 0, 0, 0);
    stamps->setSpacing(0);
    rows->addSpacing(Px(4320 - 480 - 3615));
    rows->addLayout(stamps);
    transponderState = new QLabel(client);
    transponderState->setObjectName("Label6");
    transponderState->setMinimumWidth(Px(2415));
    transponderState->setFont(BoldFont(8.25));
    transponderState->setStyleSheet("color: rgb(0, 0, 255);");
    stamps->addWidget(transponderState);
    stamps->addSpacing(Px(225));
    obcTimestamp = new QLabel(client);
    obcTimestamp->setObjectName("Label3");
    obcTimestamp->setMinimumWidth(Px(3375));
    stamps->addWidget(obcTimestamp);
    stamps->addSpacing(Px(105));
    rxTimestamp = new QLabel(client);
    rxTimestamp->setObjectName("Label4");
    rxTimestamp->setMinimumWidth(Px(4290));
    rxTimestamp->setFont(BoldFont(8.25));
    // The only stretching item of this row: it takes the spare width, and the two before it stay
    // at the left.
    stamps->addWidget(rxTimestamp, 1);

    // The chart takes whatever room the window has beyond what the others need.
    chartFrame = new QGroupBox(client);
    chartFrame->setObjectName("Frame1");
    chartFrame->setFont(BoldFont(9.75));
    rows->addSpacing(Px(4680 - 4320 - 255));
    rows->addWidget(chartFrame, 1);
    auto* chartBox = new QVBoxLayout(chartFrame);
    // The group box keeps its title's room above these.
    chartBox->setContentsMargins(Px(75), 0, Px(75), 0);
    chartBox->setSpacing(0);
    chart = new ChannelChart(chartFrame);
    chart->setObjectName("MSChart1");
    chart->setToolTip("graphical value");
    // Set outright, because the chart would otherwise inherit the group box's bold title font.
    chart->setFont(QApplication::font());
    chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    chartBox->addWidget(chart, 1);
    // The "B" box right under the chart's time labels.
    barsCheck = new QCheckBox("B", chartFrame);
    barsCheck->setObjectName("Check1");
    barsCheck->setFixedHeight(Px(255));
    barsCheck->setChecked(true);
    barsCheck->setToolTip("Bars: the chart draws a bar for every record; unticked, a line");
    // The box inherits the frame's font as well; only the bold is taken off, the 9.75 points stay.
    QFont plain = barsCheck->font();
    plain.setBold(false);
    barsCheck->setFont(plain);
    auto* below = new QHBoxLayout;
    below->addStretch(1);
    below->addWidget(barsCheck);
    below->addSpacing(Px(240));
    chartBox->addLayout(below);
    chartBox->addSpacing(Px(60));

    // The bottom row: the snapshot button, the status line, the record counter and scroll bar.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(Px(105));
    rows->addSpacing(Px(105));
    rows->addLayout(bottom);
    snapshotButton = new QPushButton("S", client);
    snapshotButton->setObjectName("Command1");
    snapshotButton->setFixedSize(Px(495), Px(315));
    snapshotButton->setToolTip("Snapshot: saves a picture of the window in the snapshot folder");
    bottom->addWidget(snapshotButton, 0, Qt::AlignTop);

    statusLine = StatusBox(client, "Text4");
    // Begins with the palette StatusBox() left, so changing the text colour keeps the background.
    QPalette greyText = statusLine->palette();
    greyText.setColor(QPalette::Text, QColor(128, 128, 128));
    statusLine->setPalette(greyText);
    // The status line alone stretches, so it gives up width when the import's progress bar and
    // Cancel button are shown and gets it back when they hide.
    bottom->addWidget(statusLine, 1, Qt::AlignTop);
    importProgress = new QProgressBar(client);
    importProgress->setObjectName("ImportProgress");
    importProgress->setFixedSize(Px(2535), Px(285));
    importProgress->setTextVisible(true);
    // A hidden widget takes no room in a layout, so the bar and the button can keep their places
    // in the row between imports.
    importProgress->hide();
    bottom->addWidget(importProgress, 0, Qt::AlignTop);
    importCancel = new QPushButton("Cancel", client);
    importCancel->setObjectName("ImportCancel");
    importCancel->setFixedHeight(Px(285));
    importCancel->hide();
    bottom->addWidget(importCancel, 0, Qt::AlignTop);

    recordCounter = StatusBox(client, "Text2");
    recordCounter->setAlignment(Qt::AlignRight);
    bottom->addWidget(recordCounter, 0, Qt::AlignTop);

    recordScroll = new QScrollBar(Qt::Horizontal, client);
    recordScroll->setObjectName("HScroll1");
    recordScroll->setFixedSize(Px(1335), Px(375));
    // The lowest value is 1, not 0, so code that uses the value as an index has to subtract one.
    recordScroll->setRange(1, 32767);
    recordScroll->setValue(1);
    recordScroll->setSingleStep(1);
    // A page is a single step too, so a click beside the handle moves by one record, as an arrow
    // does.
    recordScroll->setPageStep(1);
    // Click or Tab gives it the keyboard: arrows, PgUp/PgDown, Home/End browse the records.
    recordScroll->setFocusPolicy(Qt::StrongFocus);
    bottom->addWidget(recordScroll);

    // A line of its own under the status line, so that the design's rows keep their widths.
    nextPassLabel = new QLabel(client);
    nextPassLabel->setObjectName("NextPass");
    // 600 twips are the snapshot button's 495 and the row's spacing of 105, so the text starts
    // beneath the status line.
    nextPassLabel->setIndent(Px(600));
    // However long the text, the window keeps its width.
    nextPassLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    rows->addSpacing(Px(60));
    rows->addWidget(nextPassLabel);

    // Kept for the SatNOGS counts, never shown, as in the window's design.
    satnogsCounts = new QPlainTextEdit(client);
    satnogsCounts->setObjectName("Text5");
    satnogsCounts->setFont(consolas);
    satnogsCounts->setReadOnly(true);
    satnogsCounts->hide();
    rows->addWidget(satnogsCounts);

    // This timer and the next one get only their interval here, one second; a QTimer stays idle
    // until it is started.
    connectionStateDelay = new QTimer(this);
    connectionStateDelay->setObjectName("Timer1");
    connectionStateDelay->setInterval(1000);

    nextPassTimer_ = new QTimer(this);
    nextPassTimer_->setObjectName("NextPassTimer");
    nextPassTimer_->setInterval(1000);
}

// Fills the menu bar and keeps the actions in members, so that other code can connect and enable
// them. It must run after buildControls(), whose lamp and connection state get an action at the
// end.
void MainWindow::buildMenus() {
    // The design's texts, with mnemonics for the keyboard.
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("MnuFile");
    // The letter after the ampersand is the item's key while its menu is open. Keep the letters
    // distinct within one menu: a shared letter makes Qt step between the items instead of running
    // one.
    openKissFileAction = file->addAction("&Open KISS File");
    openKissFileAction->setObjectName("MnuOpenKISSFile");
    openKissFileAction->setShortcut(QKeySequence::Open);
    openSatnogsFileAction = file->addAction("Open &SatNOGS CSV");
    openSatnogsFileAction->setObjectName("MnuOpenServerLog");
    openRecordingAction = file->addAction("Open recor&ding...");
    openRecordingAction->setObjectName("MnuOpenRecording");
    fetchNetworkAction = file->addAction("&Fetch from SatNOGS DB...");
    fetchNetworkAction->setObjectName("MnuFetchSatnogsDb");
    recentFilesMenu = file->addMenu("&Recent files");
    recentFilesMenu->setObjectName("MnuRecentFiles");
    file->addSeparator();
    settingsAction = file->addAction("Se&ttings...");
    settingsAction->setObjectName("MnuOrvantaSettings");
    reconnectNowAction = file->addAction("Re&connect now");
    reconnectNowAction->setObjectName("ReconnectNow");
    // The File menu and the right-click menus below share this one action, so enabling it once
    // changes it in all those places.
    reconnectNowAction->setEnabled(false);
    updateElementsAction = file->addAction("Update orbital &elements");
    updateElementsAction->setObjectName("MnuUpdateElements");
    file->addSeparator();
    exitAction = file->addAction("E&xit");
    exitAction->setObjectName("MenuFileExit");
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* tlm = bar->addMenu("&TLM File");
    tlm->setObjectName("MnuSettings");
    writeCsvAction = tlm->addAction("Write &CSV File");
    writeCsvAction->setObjectName("WriteCSVFile");
    writeTlmAction = tlm->addAction("Write T&LM File");
    writeTlmAction->setObjectName("WriteTLMFile");
    tlm->addSeparator();
    saveCsvAsAction = tlm->addAction("Save CSV &as...");
    saveCsvAsAction->setObjectName("SaveCsvAs");
    saveReportAsAction = tlm->addAction("Save &report as...");
    saveReportAsAction->setObjectName("SaveReportAs");
    saveSnapshotAsAction = tlm->addAction("Save sna&pshot as...");
    saveSnapshotAsAction->setObjectName("SaveSnapshotAs");
    QMenu* view = bar->addMenu("&View");
    view->setObjectName("MnuView");
    messagesAction = view->addAction("&Messages");
    messagesAction->setObjectName("MnuMessages");
    skyPlotAction = view->addAction("Sky &plot");
    skyPlotAction->setObjectName("MnuSkyPlot");
    // Added to the bar itself and not to a menu, so a click runs it at once; the same goes for the
    // analysis entry.
    infoAction = bar->addAction("&Info");
    infoAction->setObjectName("MnuInfo");
    infoAction->setShortcut(QKeySequence(Qt::Key_F1));
    analysisAction = bar->addAction("&Analysis");
    analysisAction->setObjectName("MnuAnalysis");
    // The lamp's and the state's right-click offers the next try at once.
    for (QWidget* w :
         {static_cast<QWidget*>(connectionLamp), static_cast<QWidget*>(connectionState)}) {
        // With this policy Qt builds the right-click menu from the widget's own action list, so it
        // works only together with the addAction() below.
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
        w->addAction(reconnectNowAction);
    }
}

} // namespace orvanta
