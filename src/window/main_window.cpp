#include "window/main_window.h"

#include "charts/channel_chart.h"
#include "core/channel_table.h"
#include "core/record_text.h"
#include "core/value_text.h"
#include "export/csv_export.h"
#include "export/export_path.h"
#include "export/snapshot.h"
#include "export/tlm_report.h"
#include "intake/kiss_client.h"
#include "window/config.h"
#include "window/info_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTimer>

namespace orvanta {
namespace {

// The design measures in twips; 15 twips are one pixel at 96 dots per inch.
constexpr int Px(int twips) { return twips / 15; }
QRect Twips(int l, int t, int w, int h) { return QRect(Px(l), Px(t), Px(w), Px(h)); }

constexpr int kClientWidth = 10680;
constexpr int kClientHeight = 10185;
// The cells' tops count from the tab control's top edge; the pages begin below the tab row.
constexpr int kTabRowHeight = 360;

const QColor kWindowGrey(240, 240, 240);
const QColor kHighlight(255, 255, 192);

const char* const kKissFilter = "KISS Files (*.kss);;All Files (*)";
const char* const kSatnogsFilter = "Log Files (*.csv);;All Files (*)";

QString Q(const std::string& s) { return QString::fromStdString(s); }

void SetBase(QLineEdit* box, const QColor& colour) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

QFont BoldFont(double points) {
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(points);
    return f;
}

// Channels in the grid's reading order: channel 35 closes row 7 of the first tab.
std::array<std::vector<int>, 2> GridOrder() {
    std::array<std::vector<int>, 2> order;
    for (int ch = 0; ch <= 22; ++ch) {
        order[0].push_back(ch);
    }
    order[0].push_back(35);
    for (int ch = 23; ch <= 34; ++ch) {
        order[0].push_back(ch);
    }
    for (int ch = 36; ch < kChannelCount; ++ch) {
        order[1].push_back(ch);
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

class MainWindow::ImportProgressObserver final : public ImportObserver {
public:
    explicit ImportProgressObserver(MainWindow& window) : w_(window) {}

    void beforeFile(int index, int count, const std::string& path) override {
        w_.ImportProgress->setRange(0, count);
        w_.ImportProgress->setValue(index);
        w_.ImportProgress->setFormat(QString("file %1 of %2").arg(index + 1).arg(count));
        w_.setStatus(Q(path));
        // Lets the status line repaint and pending events, live frames among them, run.
        QCoreApplication::processEvents();
    }
    void linesDone(int done, int total) override {
        w_.ImportProgress->setFormat(QString("line %1 of %2").arg(done).arg(total));
        w_.Text2->setText(QString::number(total - done));
        QCoreApplication::processEvents();
    }
    void afterFile(int /*index*/, int /*count*/, const std::string& /*path*/) override {
        w_.refreshAfterFile();
    }
    bool keepGoing() override { return !w_.closing_; }

private:
    MainWindow& w_;
};

MainWindow::MainWindow(SharedState& state, WindowEnvironment env, QWidget* parent)
    : QMainWindow(parent), state_(state), env_(std::move(env)) {
    setObjectName("Form1");
    if (env_.programFolder.isEmpty()) {
        env_.programFolder = QCoreApplication::applicationDirPath();
    }
    if (env_.dialogs == nullptr) {
        ownDialogs_ = std::make_unique<QtDialogs>();
        env_.dialogs = ownDialogs_.get();
    }
    if (env_.clock == nullptr) {
        env_.clock = &DefaultClock();
    }
    decimalSeparator_ = LocaleDecimalSeparator();

    setWindowTitle("Orvanta (Quenlor)");
    setWindowIcon(OrvantaIcon());
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    client->setAutoFillBackground(true);
    QPalette grey = client->palette();
    grey.setColor(QPalette::Window, kWindowGrey);
    client->setPalette(grey);
    client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    setCentralWidget(client);
    buildControls(client);
    buildMenus();
    setAcceptDrops(true);
    qApp->installEventFilter(this);

    Form_Load();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    delete info_;
}

void MainWindow::buildControls(QWidget* client) {
    Check5 = new QCheckBox("TCP client", client);
    Check5->setObjectName("Check5");
    Check5->setGeometry(Twips(120, 120, 1380, 255));
    connect(Check5, &QCheckBox::clicked, this, &MainWindow::Check5_Click);

    Shape10 = new QLabel(client);
    Shape10->setObjectName("Shape10");
    Shape10->setGeometry(Twips(1560, 180, 255, 135));
    Shape10->setStyleSheet("background-color: rgb(192, 192, 192); border: 1px solid black;");

    Label2 = new QLabel(client);
    Label2->setObjectName("Label2");
    Label2->setGeometry(Twips(1920, 120, 4215, 255));
    Label2->setStyleSheet("color: rgb(128, 128, 128);");

    Label5 = new QLabel(client);
    Label5->setObjectName("Label5");
    Label5->setGeometry(Twips(6000, 120, 4455, 255));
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
            const int left = columnLeft[slot % 3];
            const int top = 480 + 240 * static_cast<int>(slot / 3) - kTabRowHeight;
            Option1[i] = new QRadioButton("Option1", pages[tab]);
            Option1[i]->setObjectName(QString("Option1_%1").arg(ch));
            Option1[i]->setGeometry(Twips(left, top, 1815, 255));
            Option1[i]->installEventFilter(this);
            selectors->addButton(Option1[i], ch);
            Text1[i] = new QLineEdit(pages[tab]);
            Text1[i]->setObjectName(QString("Text1_%1").arg(ch));
            Text1[i]->setGeometry(Twips(left + 1920, top, 735, 285));
            Label1[i] = new QLabel(pages[tab]);
            Label1[i]->setObjectName(QString("Label1_%1").arg(ch));
            Label1[i]->setGeometry(Twips(left + 2760, top, 495, 255));
            connect(Option1[i], &QRadioButton::clicked, this, [this, ch] { Option1_Click(ch); });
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
    connect(Check1, &QCheckBox::clicked, this, &MainWindow::Check1_Click);

    Command1 = new QPushButton("S", client);
    Command1->setObjectName("Command1");
    Command1->setGeometry(Twips(120, 9720, 495, 315));
    connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);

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
    connect(HScroll1, &QScrollBar::valueChanged, this, &MainWindow::HScroll1_Change);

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
    connect(Timer1, &QTimer::timeout, this, &MainWindow::Timer1_Timer);
    // The day's log goes to the program's folder.
    Winsock1 = new KissClient(state_, env_.programFolder, *env_.clock, this);
    Winsock1->setObjectName("Winsock1");
    connect(Winsock1, &KissClient::readDone, this, &MainWindow::Winsock1_DataArrival);
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("File");
    file->setObjectName("MnuFile");
    MnuOpenKISSFile = file->addAction("Open KISS File", this, &MainWindow::MnuOpenKISSFile_Click);
    MnuOpenKISSFile->setObjectName("MnuOpenKISSFile");
    MnuOpenServerLog =
        file->addAction("Open SatNOGS CSV", this, &MainWindow::MnuOpenServerLog_Click);
    MnuOpenServerLog->setObjectName("MnuOpenServerLog");
    MenuFileExit = file->addAction("Exit", this, &MainWindow::MenuFileExit_Click);
    MenuFileExit->setObjectName("MenuFileExit");
    QMenu* tlm = bar->addMenu("TLM File");
    tlm->setObjectName("MnuSettings");
    WriteCSVFile = tlm->addAction("Write CSV File", this, &MainWindow::WriteCSVFile_Click);
    WriteCSVFile->setObjectName("WriteCSVFile");
    WriteTLMFile = tlm->addAction("Write TLM File", this, &MainWindow::WriteTLMFile_Click);
    WriteTLMFile->setObjectName("WriteTLMFile");
    MnuInfo = bar->addAction("Info", this, &MainWindow::MnuInfo_Click);
    MnuInfo->setObjectName("MnuInfo");
}

std::string MainWindow::programPath(const char* name) const {
    return QDir(env_.programFolder).filePath(name).toStdString();
}

void MainWindow::Form_Load() {
    SetChannelCaptions();
    state_.imagePath = QDir::toNativeSeparators(env_.programFolder + "/").toStdString();
    QFile file(Q(programPath("conf.ini")));
    // Without conf.ini every setting keeps its default.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        const Config config = ParseConfig(
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
            state_.imagePath);
        state_.imagePath = config.imagePath;
        Winsock1->setServer(Q(config.host.value_or(std::string())),
                            static_cast<quint16>(config.port.value_or(0)));
        Winsock1->setReconnect(config.reconnect);
        Command1->setVisible(config.screenshotButton);
        Label2->setText(Q(config.target));
        if (!config.problems.empty()) {
            setStatus(Q(config.problems.back()));
        }
    }
    Timer1->start();
}

void MainWindow::SetChannelCaptions() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        Option1[i]->setText(QString::fromUtf8(ChannelCaption(ch)));
        if (!ChannelUnit(ch).empty()) {
            Label1[i]->setText(QString::fromUtf8(ChannelUnit(ch)));
        }
    }
}

void MainWindow::ShowRecord(int n) {
    if (n == 0) {
        return;
    }
    if (n < 1 || n > state_.store.count()) {
        // No valid record there: nothing of an older import may show.
        for (QLineEdit* box : Text1) {
            box->clear();
            box->setToolTip(QString());
        }
        Option1[10]->setToolTip(QString());
        Label6->clear();
        Label3->clear();
        Label4->clear();
        return;
    }
    const RecordView view = MakeRecordView(state_.store.record(n), decimalSeparator_);
    Option1[10]->setToolTip(Q(view.statusFlags));
    Label6->setText(Q(view.transponder));
    for (std::size_t i = 0; i < Text1.size(); ++i) {
        const QString value = Q(view.values[i]);
        Text1[i]->setText(value);
        Text1[i]->setCursorPosition(0);
        // A date does not fit its narrow box; the tool tip shows all of it.
        const bool clipped =
            Text1[i]->fontMetrics().horizontalAdvance(value) > Text1[i]->width() - 6;
        Text1[i]->setToolTip(clipped ? value : QString());
    }
    Label3->setText(Q(view.obcLine));
    Label4->setText(Q(view.rxLine));
}

void MainWindow::showCounter() {
    Text2->setText(QString("#%1 / %2").arg(HScroll1->value()).arg(HScroll1->maximum()));
}

void MainWindow::HScroll1_Change() {
    showCounter();
    ShowRecord(HScroll1->value());
}

void MainWindow::Option1_Click(int index) {
    state_.selectedChannel = index;
    const auto i = static_cast<std::size_t>(index);
    const QString unit = Label1[i]->text();
    Frame1->setTitle(unit.isEmpty() ? Option1[i]->text()
                                    : Option1[i]->text() + " (" + unit + ")");
    showCounter();
    for (std::size_t k = 0; k < Text1.size(); ++k) {
        SetBase(Text1[k], k == i ? kHighlight : QColor(Qt::white));
    }
    if (takeFreshPress()) {
        const std::vector<int> group = ComparisonGroupOf(index);
        // A channel of no group draws nothing: the chart keeps what it showed.
        if (!group.empty()) {
            MSChart1->chartGroup(state_.store, group);
            showScrollPosition();
        }
        return;
    }
    if (MSChart1->chartOneChannel(state_.store, index,
                                  Check1->isChecked() ? ChartStyle::Bars : ChartStyle::Line)) {
        showScrollPosition();
    }
}

void MainWindow::Check1_Click() {
    if (MSChart1->chartOneChannel(state_.store, state_.selectedChannel,
                                  Check1->isChecked() ? ChartStyle::Bars : ChartStyle::Line)) {
        showScrollPosition();
    }
}

void MainWindow::showScrollPosition() { ShowRecord(HScroll1->value()); }

void MainWindow::refreshChart() { MSChart1->requestRefresh(state_.store); }

bool MainWindow::takeFreshPress() {
    const bool fresh = freshShift_ || freshRightButton_;
    freshShift_ = false;
    freshRightButton_ = false;
    return fresh;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Shift && !key->isAutoRepeat()) {
            freshShift_ = true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && watched->isWidgetType()) {
            freshRightButton_ = true;
            // A right-click selects a channel like a left one, and asks for its group.
            for (int ch = 0; ch < kChannelCount; ++ch) {
                if (watched == Option1[static_cast<std::size_t>(ch)]) {
                    Option1[static_cast<std::size_t>(ch)]->setChecked(true);
                    Option1_Click(ch);
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString MainWindow::Winsock_State() {
    const int state = Winsock1->stateNumber();
    const char* colour = nullptr;
    switch (state) {
    case KissClient::Closed:
        colour = "rgb(192, 192, 192)";
        break;
    case KissClient::Connected:
        colour = "rgb(0, 255, 0)";
        break;
    case KissClient::Error:
        colour = "rgb(255, 0, 0)";
        break;
    default:
        colour = state >= 1 && state <= 8 ? "rgb(255, 255, 0)" : nullptr;
        break;
    }
    if (colour != nullptr) {
        Shape10->setStyleSheet(
            QString("background-color: %1; border: 1px solid black;").arg(colour));
    }
    return KissClient::StateText(state);
}

void MainWindow::Check5_Click() {
    if (Check5->isChecked()) {
        if (Winsock1->host().isEmpty() || Winsock1->port() == 0) {
            setStatus("no TCP server configured in conf.ini");
            Check5->setChecked(false);
            return;
        }
        Winsock1->connectToServer();
        Timer1->start();
    } else {
        Winsock1->close();
        Label2->setText(Winsock_State());
        Timer1->stop();
    }
}

void MainWindow::Winsock1_DataArrival(const KissReadResult& result) {
    if (result.log) {
        setStatus(DayLogStatusText(*result.log));
    }
    if (result.storeFull > 0) {
        setStatus(QString("record store full: %1 records").arg(state_.store.capacity()));
    }
    if (result.records == 0) {
        return;
    }
    Label5->setText(Q(state_.addresses));
    const int count = state_.store.count();
    // The view follows the newest record only while the user is watching the newest one.
    const bool followNewest = HScroll1->value() >= count - result.records;
    HScroll1->setMaximum(std::max(1, count));
    if (followNewest && HScroll1->value() != count) {
        HScroll1->setValue(count);
    } else if (followNewest) {
        HScroll1_Change();
    } else {
        showCounter();
    }
    if (MSChart1->kind() == ChartKind::None) {
        MSChart1->chartOneChannel(state_.store, state_.selectedChannel,
                                  Check1->isChecked() ? ChartStyle::Bars : ChartStyle::Line);
    } else {
        refreshChart();
    }
}

void MainWindow::Timer1_Timer() { Label2->setText(Winsock_State()); }

void MainWindow::setStatus(const QString& text) {
    Text4->setText(text);
    Text4->setCursorPosition(0);
}

void MainWindow::setImporting(bool on) {
    importing_ = on;
    for (QAction* action : {MnuOpenKISSFile, MnuOpenServerLog, WriteCSVFile, WriteTLMFile}) {
        action->setEnabled(!on);
    }
    ImportProgress->setVisible(on);
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void MainWindow::refreshAfterFile() {
    Text6->setText(QString::number(state_.photoPacketCount));
    if (Text3->toPlainText().size() != static_cast<qsizetype>(state_.photoLines.size())) {
        Text3->setPlainText(Q(state_.photoLines));
    }
    Text5->setPlainText(Q(state_.satnogsCounts));
    Label5->setText(Q(state_.addresses));
    HScroll1->setMaximum(std::max(1, state_.store.count()));
    if (MSChart1->kind() == ChartKind::None) {
        Option1[0]->setChecked(true);
        Option1_Click(0);
    } else {
        // The chart keeps its channel or group and takes the new rows.
        MSChart1->refresh(state_.store);
    }
    HScroll1_Change();
}

void MainWindow::runImport(std::optional<InputKind> kind, const QStringList* chosen,
                           const QString& filter) {
    if (importing_) {
        return;
    }
    SetChannelCaptions();
    for (QLineEdit* box : Text1) {
        box->clear();
    }
    state_.store.reset();
    Text5->clear();
    QStringList paths = chosen != nullptr ? *chosen : env_.dialogs->openFiles(this, filter);
    // A cancelled dialog imports the previous work list again.
    if (!paths.isEmpty()) {
        state_.workList.clear();
        for (const QString& p : paths) {
            state_.workList.push_back(p.toStdString());
        }
    }
    setImporting(true);
    ImportProgressObserver observer(*this);
    const ImportSummary summary = ImportWorkList(state_, kind, &observer);
    setImporting(false);
    if (state_.workList.empty()) {
        HScroll1_Change();
    }
    QStringList problems;
    for (const FileProblem& p : summary.problems) {
        problems << Q(p.path) + ": " + Q(p.reason);
    }
    if (summary.dropped > 0) {
        setStatus(QString("record store full: %1 beacons beyond %2 records were dropped")
                      .arg(summary.dropped)
                      .arg(state_.store.capacity()));
    } else if (!problems.isEmpty()) {
        setStatus("could not read " + problems.join("; "));
    }
}

void MainWindow::MnuOpenKISSFile_Click() { runImport(InputKind::Kiss, nullptr, kKissFilter); }

void MainWindow::MnuOpenServerLog_Click() {
    runImport(InputKind::Satnogs, nullptr, kSatnogsFilter);
}

void MainWindow::importFiles(const QStringList& paths) {
    if (!paths.isEmpty()) {
        runImport(std::nullopt, &paths, QString());
    }
}

void MainWindow::MenuFileExit_Click() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ends at once, also in the middle of an import.
    closing_ = true;
    if (info_) {
        info_->close();
    }
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!importing_ && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    event->acceptProposedAction();
    // The drop returns first, then the import runs.
    QTimer::singleShot(0, this, [this, paths] { importFiles(paths); });
}

void MainWindow::WriteCSVFile_Click() {
    if (state_.currentInputPath.empty()) {
        setStatus("no input file");
        return;
    }
    const std::string path = ExportPath(state_.currentInputPath, ".csv", state_.workList);
    std::string reason;
    if (!WriteFileAnew(path, CsvExportText(state_.store, decimalSeparator_), reason)) {
        setStatus("cannot write " + Q(path) + ": " + Q(reason));
        return;
    }
    setStatus(Q(path) + " has been written");
}

void MainWindow::WriteTLMFile_Click() {
    if (state_.currentInputPath.empty()) {
        state_.currentInputPath = "xw3.tlm";
    }
    const std::string path = ExportPath(state_.currentInputPath, ".tlm", state_.workList);
    ReportTexts texts;
    for (std::size_t i = 0; i < Text1.size(); ++i) {
        texts.captions[i] = Option1[i]->text().toStdString();
        texts.values[i] = Text1[i]->text().toStdString();
        texts.units[i] = Label1[i]->text().toStdString();
    }
    std::string reason;
    if (!WriteFileAnew(path, TlmReportText(texts), reason)) {
        setStatus("cannot write " + Q(path) + ": " + Q(reason));
        return;
    }
    setStatus(Q(path) + " has been written");
}

void MainWindow::MnuInfo_Click() {
    if (!info_) {
        info_ = new InfoWindow;
    }
    info_->show();
    info_->raise();
    info_->activateWindow();
}

void MainWindow::Command1_Click() {
    Check1->hide();
    Command1->hide();
    QCoreApplication::processEvents();
    const QImage picture = centralWidget()->grab().toImage();
    Check1->show();
    Command1->show();

    std::vector<std::string> inputs = state_.workList;
    inputs.push_back(state_.currentInputPath);
    const SnapshotPaths paths = SnapshotPathsFor(state_.imagePath, state_.currentInputPath, inputs);
    std::string reason;
    if (!SaveBmp(picture, paths.bmp, reason)) {
        setStatus("cannot save " + Q(paths.bmp) + ": " + Q(reason));
        return;
    }
    setStatus(Q(paths.bmp) + " saved");

    const QString converter = QStandardPaths::findExecutable(env_.converter);
    if (!converter.isEmpty()) {
        if (QProcess::startDetached(converter, {"-out", "png", "-colors", "256", "-quiet", "-D",
                                                Q(paths.bmp)})) {
            setStatus(Q(paths.png) + " converted and saved");
            return;
        }
    }
    // Without the outside converter the program's own keeps the same promise.
    if (!ConvertBmpToPng(paths.bmp, paths.png, reason)) {
        setStatus("cannot convert " + Q(paths.bmp) + ": " + Q(reason));
        return;
    }
    setStatus(Q(paths.png) + " converted and saved");
}

} // namespace orvanta
