// The web monitor's server against a feed filled by the test: what each path answers, the token
// on every path, and the bounds on bad, oversized, partial and too many requests.
#include "monitor/MonitorServer.h"
#include "common/Clock.h"
#include "diagnostics/EventLog.h"
#include "monitor/MonitorFeed.h"
#include "recording/ColumnTable.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

const QRegularExpression
    kIsoWithOffset(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)"));

TDataRow DataRow(double pumpI, TDateTime date) {
    TDataRow r;
    r[TProperty::Mode] = 12;
    r[TProperty::Time] = 10;
    r[TProperty::PumpI] = pumpI;
    r[TProperty::PumpV] = -0.25;
    r[TProperty::CellpO2] = 1.5e-7;
    r[TProperty::Temp] = 700;
    r[TProperty::StablepO2] = TDataRow::kTrue;
    r[TProperty::StableI] = TDataRow::kMaxI;
    r[TProperty::Date] = date;
    return r;
}

TDataRow ModeRow(int state, TDateTime date) {
    TDataRow r;
    r.Kind = TRowKind::ModeChange;
    r[TProperty::Mode] = state;
    r[TProperty::Date] = date;
    return r;
}

class MonitorServer : public ::testing::Test {
protected:
    void SetUp() override {
        InstallEventLog(std::make_shared<TEventLog>(logs.path()));
        t0 = DateTimeFromQt(QDateTime(QDate(2026, 12, 10), QTime(14, 2, 11, 123)));
    }
    void TearDown() override {
        server.reset();
        Clock::Release();
        InstallEventLog(nullptr);
    }
    // Starts the server on a free port; `configure` may change the configuration first.
    void Start(const std::function<void(TMonitorConfig&)>& configure = {}) {
        TMonitorConfig c;
        c.Port = 0;
        if (configure)
            configure(c);
        server = std::make_unique<TMonitorServer>(feed);
        QString error;
        ASSERT_TRUE(server->Start(c, &error)) << error.toStdString();
        port = server->Port();
        ASSERT_NE(port, 0);
    }
    void StartWithToken() {
        Start([this](TMonitorConfig& c) {
            c.Address = QStringLiteral("0.0.0.0"); // every network: the token is required
            c.Token = token;
        });
    }

    QTemporaryDir logs;
    TMonitorFeed feed;
    std::unique_ptr<TMonitorServer> server;
    std::uint16_t port = 0;
    TDateTime t0 = 0;
    const QString token = QStringLiteral("00112233445566778899aabbccddeeff");
};

TEST_F(MonitorServer, RowsArePagedAsNumbersWithTheColumnsOnce) {
    feed.AddRow(ModeRow(2, t0));
    for (int i = 0; i < 5; ++i)
        feed.AddRow(DataRow(2e-6 + i * 1e-9, t0 + i / SecondsPerDay));
    Start();

    const THttpReply r = HttpGet(port, "/api/rows?since=1&limit=2");
    ASSERT_EQ(r.Status, 200) << r.Head.toStdString();
    EXPECT_TRUE(r.Head.contains("Content-Type: application/json"));
    const QJsonObject j = r.Json();
    EXPECT_EQ(j[QStringLiteral("from")].toInt(), 1);
    EXPECT_EQ(j[QStringLiteral("next")].toInt(), 3);
    EXPECT_EQ(j[QStringLiteral("total")].toInt(), 6);
    const QJsonArray columns = j[QStringLiteral("columns")].toArray();
    ASSERT_EQ(columns.size(), PropertyCount);
    EXPECT_EQ(columns[int(TProperty::PumpI)].toString(), Col(TProperty::PumpI).Caption);
    const QJsonArray rows = j[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonArray first = rows[0].toArray();
    ASSERT_EQ(first.size(), PropertyCount);
    EXPECT_DOUBLE_EQ(first[int(TProperty::PumpI)].toDouble(), 2e-6);
    EXPECT_DOUBLE_EQ(first[int(TProperty::CellpO2)].toDouble(), 1.5e-7);
    EXPECT_EQ(first[int(TProperty::StableI)].toDouble(), TDataRow::kMaxI);
    EXPECT_TRUE(first[int(TProperty::FlushpO2)].isNull()); // an empty cell
    EXPECT_EQ(qint64(first[int(TProperty::Date)].toDouble()), QtFromDateTime(t0).toMSecsSinceEpoch());
    EXPECT_DOUBLE_EQ(rows[1].toArray()[int(TProperty::PumpI)].toDouble(), 2e-6 + 1e-9);

    // The mode change as its own row: its state and time, nothing else.
    const QJsonArray mode =
        HttpGet(port, "/api/rows?since=0&limit=1").Json()[QStringLiteral("rows")][0].toArray();
    EXPECT_EQ(mode[int(TProperty::Mode)].toInt(), 2);
    EXPECT_TRUE(mode[int(TProperty::PumpI)].isNull());

    // Past the end: nothing, and where to ask next time.
    const QJsonObject end = HttpGet(port, "/api/rows?since=99").Json();
    EXPECT_EQ(end[QStringLiteral("rows")].toArray().size(), 0);
    EXPECT_EQ(end[QStringLiteral("next")].toInt(), 6);
}

TEST_F(MonitorServer, BadRowQueriesAreRefused) {
    Start();
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/api/rows?limit=10000", 200},
        {"/api/rows?limit=10001", 400},
        {"/api/rows?limit=99999999999999999999", 400},
        {"/api/rows?limit=0", 400},
        {"/api/rows?limit=-5", 400},
        {"/api/rows?limit=abc", 400},
        {"/api/rows?since=-1", 400},
        {"/api/rows?since=1e3", 400},
        {"/api/events?since=x", 400},
        {"/api/stream?rows=-1", 400},
        {"/api/nothing", 404},
        {"/../../etc/passwd", 404},
        {"/api/rows/../../x", 404},
        {"/%00%ff", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const THttpReply r = HttpGet(port, c.target);
        EXPECT_EQ(r.Status, c.status) << r.Head.toStdString();
    }
}

TEST_F(MonitorServer, StatusCarriesTheWindowsStatusAndTheLatestPoint) {
    TMonitorStatus s;
    s.State = QStringLiteral("PIDStep");
    s.ModeText = QStringLiteral("Mode: Step:0003  Step 3 of 8");
    s.Step = 3;
    s.StepCount = 8;
    s.SMU = TLinkState::Failing;
    s.SMUText = QStringLiteral("SMU: no reply since 14:02:11");
    s.LastSaveFile = QStringLiteral("/data/LSC \"64\"_0003.csv");
    s.LastSaveTime = t0;
    s.JournalFile = QStringLiteral("/data/j.journal.csv");
    s.Delta = 0.0123;
    feed.SetStatus(s);
    feed.AddRow(DataRow(2e-6, t0));
    feed.AddRow(ModeRow(1, t0 + 1 / SecondsPerDay)); // the latest point stays the data row
    Start();

    const THttpReply r = HttpGet(port, "/api/status");
    ASSERT_EQ(r.Status, 200);
    const QJsonObject j = r.Json();
    EXPECT_EQ(j[QStringLiteral("state")].toString(), QStringLiteral("PIDStep"));
    EXPECT_EQ(j[QStringLiteral("step")].toInt(), 3);
    EXPECT_EQ(j[QStringLiteral("steps")].toInt(), 8);
    EXPECT_EQ(j[QStringLiteral("rows")].toInt(), 2);
    EXPECT_EQ(j[QStringLiteral("links")][QStringLiteral("SMU")][QStringLiteral("state")].toString(),
              QStringLiteral("Failing"));
    EXPECT_EQ(j[QStringLiteral("links")][QStringLiteral("DMM")][QStringLiteral("state")].toString(),
              QStringLiteral("OK"));
    EXPECT_EQ(j[QStringLiteral("lastSave")][QStringLiteral("file")].toString(), s.LastSaveFile);
    EXPECT_TRUE(
        kIsoWithOffset.match(j[QStringLiteral("lastSave")][QStringLiteral("time")].toString()).hasMatch());
    EXPECT_EQ(j[QStringLiteral("journal")].toString(), s.JournalFile);
    EXPECT_DOUBLE_EQ(j[QStringLiteral("delta")].toDouble(), 0.0123);
    const QJsonObject latest = j[QStringLiteral("latest")].toObject();
    const QString time = latest[QStringLiteral("time")].toString();
    EXPECT_TRUE(kIsoWithOffset.match(time).hasMatch()) << time.toStdString();
    EXPECT_EQ(QDateTime::fromString(time, Qt::ISODateWithMs), QtFromDateTime(t0));
    EXPECT_DOUBLE_EQ(latest[QStringLiteral("cellT")].toDouble(), 700);
    EXPECT_DOUBLE_EQ(latest[QStringLiteral("pumpI")].toDouble(), 2e-6);
    EXPECT_TRUE(latest[QStringLiteral("stablepO2")].toBool());
    EXPECT_FALSE(latest[QStringLiteral("rangepO2")].toBool());
    EXPECT_EQ(latest[QStringLiteral("stableI")].toString(), QStringLiteral("MaxI"));
}

TEST_F(MonitorServer, EventsOfThisRunFromAGivenLine) {
    Start();
    for (int i = 0; i < 4; ++i)
        LogEvent(QStringLiteral("Test"), QStringLiteral("event\t%1 \"quoted\"").arg(i));
    QJsonObject j;
    ASSERT_TRUE(WaitUntil([&] {
        j = HttpGet(port, "/api/events?since=1").Json();
        return j[QStringLiteral("next")].toInt() == 4;
    }));
    const QJsonArray events = j[QStringLiteral("events")].toArray();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0][QStringLiteral("index")].toInt(), 1);
    EXPECT_EQ(events[0][QStringLiteral("source")].toString(), QStringLiteral("Test"));
    EXPECT_EQ(events[0][QStringLiteral("text")].toString(), QStringLiteral("event 1 \"quoted\""));
    EXPECT_TRUE(kIsoWithOffset.match(events[0][QStringLiteral("time")].toString()).hasMatch());
}

TEST_F(MonitorServer, StreamPushesRowsEventsAndStatus) {
    feed.AddRow(DataRow(1e-6, t0));
    Start();
    TEventStreamProbe stream;
    ASSERT_TRUE(stream.Open(port, "/api/stream?rows=1&events=0"));
    QList<TEventStreamProbe::TEvent> got;
    const auto has = [&](const QByteArray& name, const QByteArray& part) {
        return std::any_of(got.begin(), got.end(),
                           [&](const auto& e) { return e.Name == name && e.Data.contains(part); });
    };
    ASSERT_TRUE(WaitUntil([&] {
        got += stream.Read(100);
        return has("status", "\"rows\":1");
    }));
    EXPECT_TRUE(stream.Head.contains("text/event-stream"));
    EXPECT_FALSE(has("rows", "")) << "the row before `rows=1` was sent";

    feed.AddRow(DataRow(3e-6, t0 + 1 / SecondsPerDay));
    LogEvent(QStringLiteral("Mode"), QStringLiteral("set to SetCurrent"));
    ASSERT_TRUE(WaitUntil([&] {
        got += stream.Read(100);
        return has("rows", "\"from\":1") && has("events", "set to SetCurrent");
    }));
    EXPECT_TRUE(has("rows", "3e-06"));
}

// Listening on every network: each path wants the token, and a wrong one gets nothing but 401.
TEST_F(MonitorServer, EveryPathNeedsTheTokenOffLoopback) {
    feed.AddRow(DataRow(2e-6, t0));
    StartWithToken();
    const QByteArray paths[] = {
        "/",           "/index.html", "/api/status", "/api/rows", "/api/rows?since=0&limit=1",
        "/api/events", "/api/stream", "/metrics",    "/nothing",  "/api/rows?limit=999999"};
    const QByteArray good = token.toLatin1();
    const struct {
        const char* what;
        QByteArray query;
        QByteArray headers;
        bool accepted;
    } credentials[] = {
        {"none", "", "", false},
        {"wrong query", "token=" + QByteArray(good).replace(31, 1, "0"), "", false},
        {"short query", "token=" + good.left(16), "", false},
        {"empty query", "token=", "", false},
        {"wrong bearer", "", "Authorization: Bearer ffffffffffffffffffffffffffffffff\r\n", false},
        {"basic scheme", "", "Authorization: Basic " + good + "\r\n", false},
        {"query", "token=" + good, "", true},
        {"bearer", "", "Authorization: Bearer " + good + "\r\n", true},
        {"bearer, lower case", "", "authorization: bearer " + good + "\r\n", true},
    };
    for (const QByteArray& path : paths) {
        for (const auto& c : credentials) {
            SCOPED_TRACE(path.toStdString() + " with " + c.what);
            const QByteArray target =
                c.query.isEmpty() ? path : path + (path.contains('?') ? '&' : '?') + c.query;
            const bool stream = path == "/api/stream";
            const THttpReply r = HttpGet(port, target, c.headers, "GET", stream && c.accepted ? 1500 : 15000);
            if (!c.accepted) {
                EXPECT_EQ(r.Status, 401);
                EXPECT_TRUE(r.Head.contains("WWW-Authenticate: Bearer"));
                EXPECT_FALSE(r.Body.contains("rows")) << r.Body.toStdString();
                EXPECT_FALSE(r.Body.contains("Ondrix")) << r.Body.toStdString();
            } else {
                EXPECT_NE(r.Status, 401);
                EXPECT_EQ(r.Status, path == "/nothing" ? 404 : path.contains("999999") ? 400 : 200);
            }
        }
    }
    // Only GET, even with the token; without it the method is not even looked at.
    for (const QByteArray method : {"POST", "PUT", "DELETE", "HEAD", "OPTIONS"}) {
        SCOPED_TRACE(method.toStdString());
        EXPECT_EQ(HttpGet(port, "/api/status", "Authorization: Bearer " + good + "\r\n", method).Status, 405);
        EXPECT_EQ(HttpGet(port, "/api/status", {}, method).Status, 401);
    }
}

TEST_F(MonitorServer, OnLoopbackOnlyGetIsAnswered) {
    Start();
    EXPECT_EQ(HttpGet(port, "/api/status").Status, 200);
    const THttpReply page = HttpGet(port, "/");
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Head.contains("text/html"));
    EXPECT_TRUE(page.Body.contains("id=\"plots\"")) << "the page from the resources";
    // The plotting library and its licence are written into the page, nothing is left to fetch.
    EXPECT_TRUE(page.Body.contains("var uPlot=function"));
    EXPECT_TRUE(page.Body.contains("The MIT License"));
    EXPECT_FALSE(page.Body.contains("<!-- uPlot"));
    EXPECT_FALSE(page.Body.contains(" src=\""));
    const QByteArray body = "{\"state\":\"Paused\"}";
    for (const QByteArray method : {"POST", "PUT", "PATCH", "DELETE"}) {
        const THttpReply r =
            RawRequest(port, method + " /api/status HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(r.Status, 405) << method.toStdString();
        EXPECT_TRUE(r.Head.contains("Allow: GET"));
    }
}

// Requests that are broken, oversized, partial, too many or of another protocol: each ends in a
// 4xx or a closed connection within the request deadline, and the server answers afterwards. (The
// HTTP layer reads some malformed lines leniently; those ask for a missing page, so either way the
// answer is a 4xx.)
TEST_F(MonitorServer, BadRequestsAreBoundedInTimeAndSize) {
    constexpr int kDeadlineMs = 1500;
    Start([](TMonitorConfig& c) {
        c.RequestTimeoutMs = kDeadlineMs;
        c.MaxConnections = 8;
    });
    const QByteArray bigHeader =
        "GET /api/status HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n";
    const QByteArray bigBody = "POST /api/status HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n" +
                               QByteArray(64 * 1024, 'b');
    const struct {
        const char* what;
        QByteArray raw;
    } cases[] = {
        {"binary garbage", QByteArray("\x00\x01\x02\xff\xfe\r\n\r\n", 9)},
        {"no HTTP", "HELLO\r\n\r\n"},
        {"bad version", "GET /nothing HTTP/9.9\r\n\r\n"},
        {"header without colon", "GET /nothing HTTP/1.1\r\nHost x\r\n\r\n"},
        {"oversized header", bigHeader},
        {"oversized body", bigBody},
        {"partial request line", "GET /api/sta"},
        {"partial headers", "GET /api/status HTTP/1.1\r\nHost: x\r\n"},
        {"websocket upgrade",
         "GET /api/stream HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        const THttpReply r = RawRequest(port, c.raw, 4 * kDeadlineMs + 5000);
        EXPECT_TRUE(r.Closed) << "still open after " << clock.elapsed() << " ms";
        EXPECT_TRUE(r.Status == 0 || (r.Status >= 400 && r.Status < 500) || r.Status == 101) << r.Status;
        EXPECT_FALSE(r.Body.contains("\"rows\"")) << "no data for a bad request";
        EXPECT_EQ(HttpGet(port, "/api/status").Status, 200) << "the server answers afterwards";
    }
}

// A connection that sends part of a request and nothing more.
std::unique_ptr<QTcpSocket> SlowClient(std::uint16_t port) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!s->waitForConnected(5000))
        return nullptr;
    s->write("GET /api/status HTTP/1.1\r\nX-Slow: ");
    s->waitForBytesWritten(1000);
    return s;
}

// Reads until the server closes `s` or `ms` pass; what came.
QByteArray ReadUntilClosed(QTcpSocket& s, int ms = 10000) {
    QByteArray got;
    QDeadlineTimer deadline(ms);
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        if (s.waitForReadyRead(100))
            got += s.readAll();
    return got + s.readAll();
}

// An event stream, once the head of its answer has come (empty if none came).
std::unique_ptr<TEventStreamProbe> OpenedStream(std::uint16_t port) {
    auto s = std::make_unique<TEventStreamProbe>();
    if (s->Open(port, "/api/stream"))
        WaitUntil([&] {
            s->Read(50);
            return !s->Head.isEmpty() || !s->Connected();
        });
    return s;
}

// Places per address: a newcomer beyond its address's bound of half-open requests or of
// connections takes the place of the oldest half-open request there, which is told 503; with
// only streams holding the places there is nothing to displace, and the newcomer is told 503.
// Half-open requests that keep trickling are closed at the head deadline all the same.
TEST_F(MonitorServer, PlacesAreBoundedPerAddress) {
    constexpr int kHeadMs = 1500;
    Start([](TMonitorConfig& c) {
        c.MaxConnectionsPerAddress = 4;
        c.MaxHalfOpenPerAddress = 2;
        c.HeadTimeoutMs = kHeadMs;
    });
    const auto counts = [this] { return server->Counts(); };
    auto a = SlowClient(port);
    auto b = SlowClient(port);
    ASSERT_TRUE(WaitUntil([&] { return counts().HalfOpen == 2; }));
    auto c = SlowClient(port);
    ASSERT_TRUE(WaitUntil([&] { return counts().Displaced == 1; }));
    EXPECT_TRUE(ReadUntilClosed(*a).startsWith("HTTP/1.1 503")) << "the oldest makes room";
    EXPECT_EQ(counts().HalfOpen, 2);

    // The other two trickle on and are closed at the head deadline.
    QElapsedTimer clock;
    clock.start();
    while ((b->state() == QAbstractSocket::ConnectedState || c->state() == QAbstractSocket::ConnectedState) &&
           clock.elapsed() < 4 * kHeadMs + 5000)
        for (QTcpSocket* s : {b.get(), c.get()})
            if (s->state() == QAbstractSocket::ConnectedState) {
                s->write("a");
                s->waitForReadyRead(20);
            }
    EXPECT_EQ(b->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(c->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(WaitUntil([&] { return counts().TimedOut == 2 && counts().Open == 0; }));

    // Three streams and a half-open request fill the address's places: a complete request
    // displaces the half-open one; with four streams it is refused.
    std::vector<std::unique_ptr<TEventStreamProbe>> streams;
    const auto openStream = [&] {
        streams.push_back(OpenedStream(port));
        ASSERT_TRUE(streams.back()->Head.startsWith("HTTP/1.1 200"));
    };
    for (int i = 0; i < 3; ++i)
        openStream();
    auto d = SlowClient(port);
    ASSERT_TRUE(WaitUntil([&] { return counts().Open == 4; }));
    EXPECT_EQ(HttpGet(port, "/api/status").Status, 200);
    EXPECT_TRUE(ReadUntilClosed(*d).startsWith("HTTP/1.1 503"));
    ASSERT_TRUE(WaitUntil([&] { return counts().Open == 3; })) << "the answered request is gone";
    openStream();
    EXPECT_EQ(HttpGet(port, "/api/status").Status, 503);
    EXPECT_EQ(counts().Refused, 1);
    for (auto& s : streams) {
        s->Read(50);
        EXPECT_TRUE(s->Connected());
    }
}

// Half-sent requests from one address, each opened again soon after it was dropped (one new
// connection every 20 ms at most), the way a hostile or broken client keeps them coming.
class THalfRequestFlood {
public:
    THalfRequestFlood(std::uint16_t port, int count) {
        fThread.reset(QThread::create([this, port, count] { Run(port, count); }));
        fThread->start();
    }
    ~THalfRequestFlood() {
        fStop = true;
        fThread->wait();
    }
    int Connects() const { return fConnects.load(); }

private:
    void Run(std::uint16_t port, int count) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets(count);
        while (!fStop) {
            for (auto& s : sockets)
                if (s && s->waitForReadyRead(0)) // notices a close
                    s->readAll();
            const auto dropped = std::find_if(sockets.begin(), sockets.end(), [](const auto& s) {
                return !s || s->state() != QAbstractSocket::ConnectedState;
            });
            if (dropped != sockets.end()) {
                auto s = std::make_unique<QTcpSocket>();
                s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
                if (s->waitForConnected(2000)) {
                    s->write("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
                    s->waitForBytesWritten(1000);
                    ++fConnects;
                }
                *dropped = std::move(s);
            }
            QThread::msleep(20);
        }
    }

    std::unique_ptr<QThread> fThread;
    std::atomic<bool> fStop{false};
    std::atomic<int> fConnects{0};
};

// 64 half-sent requests from one address, re-opened as they are dropped, with the default
// limits: a complete request from the same address is still answered, each within the 2 s the
// wait allows, and the flood never holds more than its address's share of half-open places.
TEST_F(MonitorServer, AFloodOfHalfRequestsDoesNotKeepAFreshClientOut) {
    Start();
    const TMonitorConfig limits;
    THalfRequestFlood flood(port, 64);
    ASSERT_TRUE(WaitUntil([&] { return flood.Connects() >= 64 + 20; }, 60000));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(server->Counts().HalfOpen, limits.MaxHalfOpenPerAddress);
        QElapsedTimer clock;
        clock.start();
        const THttpReply r = HttpGet(port, "/api/status", {}, "GET", 2000);
        EXPECT_EQ(r.Status, 200) << "no answer within " << clock.elapsed() << " ms";
    }
    EXPECT_GE(server->Counts().Displaced, 64 - limits.MaxHalfOpenPerAddress);
}

// An over-long request line is answered 414 and an over-long head 431, at once and then closed:
// the deadlines here are a minute, so an answer that waited for one would not come in time.
TEST_F(MonitorServer, OverlongRequestsAreAnsweredAtOnce) {
    Start([](TMonitorConfig& c) {
        c.HeadTimeoutMs = 60000;
        c.RequestTimeoutMs = 60000;
    });
    const TMonitorConfig limits;
    const QByteArray prefix = "GET /api/status?pad=";
    const QByteArray suffix = " HTTP/1.1";
    // A request line of `length` bytes, line end not counted.
    const auto line = [&](int length) {
        return prefix + QByteArray(length - prefix.size() - suffix.size(), 'a') + suffix + "\r\n";
    };
    // Headers of about `bytes` in all.
    const auto headers = [](int bytes) {
        QByteArray h = "Host: 127.0.0.1\r\n";
        for (int i = 0; h.size() < bytes; ++i)
            h += "X-Pad-" + QByteArray::number(i) + ": " + QByteArray(90, 'h') + "\r\n";
        return h;
    };
    const struct {
        const char* what;
        QByteArray raw;
        int status;
    } cases[] = {
        {"the longest request line", line(limits.MaxRequestLineBytes) + "\r\n", 200},
        {"a request line one byte longer", line(limits.MaxRequestLineBytes + 1) + "\r\n", 414},
        {"a request line without end", "GET /" + QByteArray(3 * limits.MaxRequestLineBytes, 'a'), 414},
        {"headers within the bound", line(100) + headers(limits.MaxRequestBytes - 500) + "\r\n", 200},
        {"headers over the bound", line(100) + headers(limits.MaxRequestBytes + 500) + "\r\n", 431},
        {"headers without end", line(100) + headers(4 * limits.MaxRequestBytes), 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const THttpReply r = RawRequest(port, c.raw, 15000);
        EXPECT_EQ(r.Status, c.status) << r.Head.toStdString();
        EXPECT_TRUE(r.Closed);
        if (c.status != 200)
            EXPECT_TRUE(r.Body.contains("too long")) << r.Body.toStdString();
    }
    EXPECT_EQ(server->Counts().Oversized, 4);
}

// A client that sends its request and then takes nothing of the answer. Its small receive
// buffer, set before it connects, keeps what the system takes in for it small.
std::unique_ptr<QTcpSocket> StuckClient(std::uint16_t port, const QByteArray& target) {
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(QHostAddress::LocalHost), 0);
    s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    s->setReadBufferSize(1);
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!s->waitForConnected(5000))
        return nullptr;
    s->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    s->waitForBytesWritten(5000);
    return s;
}

// A stream client and a polling client that stop reading are dropped once for 30 s nothing of
// what waits for them was taken (on the clock seam, so no 30 s pass); streams that keep up stay
// however long they are idle, and the stream refused while all 32 places were taken gets one
// once the stuck stream is gone.
TEST_F(MonitorServer, ClientsThatStopReadingAreDroppedAfterThirtySeconds) {
    for (int i = 0; i < 10000; ++i)
        feed.AddRow(DataRow(1e-6 + i * 1e-12, t0 + i / SecondsPerDay));
    Start([](TMonitorConfig& c) { c.MaxConnectionsPerAddress = 40; });
    const TMonitorConfig limits;
    Clock::Fix(Now());
    const auto counts = [this] { return server->Counts(); };
    const auto afterChecks = [&](int n) {
        const int from = counts().Checks;
        return WaitUntil([&] { return counts().Checks >= from + n; });
    };
    auto stuckStream = StuckClient(port, "/api/stream?rows=0");
    auto stuckPoll = StuckClient(port, "/api/rows?since=0&limit=10000");
    ASSERT_TRUE(stuckStream && stuckPoll);
    std::vector<std::unique_ptr<TEventStreamProbe>> streams;
    for (int i = 1; i < limits.MaxStreams; ++i) {
        streams.push_back(OpenedStream(port));
        ASSERT_TRUE(streams.back()->Head.startsWith("HTTP/1.1 200"));
    }
    ASSERT_TRUE(WaitUntil([&] { return counts().Stalled == 2; }, 30000))
        << counts().Stalled << " stalled of " << counts().Open;
    ASSERT_TRUE(afterChecks(3));
    EXPECT_EQ(counts().Stalled, 2) << "nothing taken since";
    EXPECT_EQ(HttpGet(port, "/api/stream", {}, "GET", 5000).Status, 503) << "all streams taken";

    Clock::AdvanceSeconds(29);
    ASSERT_TRUE(afterChecks(3));
    EXPECT_EQ(counts().Dropped, 0) << "dropped before 30 s";
    Clock::AdvanceSeconds(2);
    EXPECT_TRUE(WaitUntil([&] { return counts().Dropped == 2; })) << counts().Dropped;
    EXPECT_EQ(counts().Stalled, 0);

    EXPECT_TRUE(OpenedStream(port)->Head.startsWith("HTTP/1.1 200")) << "a place for the late stream";
    for (auto& s : streams) {
        s->Read(20);
        EXPECT_TRUE(s->Connected());
    }
}

// Requests the HTTP layer cannot parse, many more than the connection limit, one after the other:
// each is closed by its deadline and gives its place back.
TEST_F(MonitorServer, UnparsableRequestsGiveTheirConnectionBack) {
    constexpr int kMax = 3;
    Start([](TMonitorConfig& c) {
        c.RequestTimeoutMs = 500;
        c.MaxConnections = kMax;
    });
    for (int i = 0; i < 3 * kMax; ++i) {
        SCOPED_TRACE(i);
        const THttpReply r = RawRequest(port, QByteArray("\x16\x03\x01\x02\x00\r\n\r\n", 9), 10000);
        EXPECT_TRUE(r.Closed);
        EXPECT_NE(r.Status, 503) << "a closed connection still counted";
    }
    EXPECT_EQ(HttpGet(port, "/api/status").Status, 200);
}

TEST_F(MonitorServer, StopAndStartAgainOnTheSamePort) {
    Start();
    const std::uint16_t first = port;
    TEventStreamProbe stream;
    ASSERT_TRUE(stream.Open(port, "/api/stream"));
    stream.Read(300);
    server->Stop();
    EXPECT_FALSE(server->IsRunning());
    EXPECT_TRUE(WaitUntil([&] {
        stream.Read(50);
        return !stream.Connected();
    })) << "the stream ends with the server";
    TMonitorConfig c;
    c.Port = first;
    QString error;
    ASSERT_TRUE(server->Start(c, &error)) << error.toStdString();
    EXPECT_EQ(HttpGet(first, "/api/status").Status, 200);
    // A port taken by another listener is a failure with a reason, not a crash.
    TMonitorServer second(feed);
    EXPECT_FALSE(second.Start(c, &error));
    EXPECT_FALSE(error.isEmpty());
    // Off loopback without a proper token it does not start.
    c.Address = QStringLiteral("0.0.0.0");
    c.Port = 0;
    c.Token = QStringLiteral("abc");
    EXPECT_FALSE(second.Start(c, &error));
}

} // namespace
