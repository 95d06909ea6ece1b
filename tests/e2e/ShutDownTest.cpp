#include "support/FakeChatPeers.h"
#include "support/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace zelvora::testing;

namespace {

// The assistant's peer, holding every answer far longer than any test runs.
FakeHttpResponse heldAnswer(const FakeHttpRequest&)
{
    FakeHttpResponse response = FakeHttpResponse::json(FakeChatPeers::chatCompletion("late"));
    response.delayMs = 60000;
    return response;
}

} // namespace

// Closing the last window while a question or a key test waits for its answer ends the process
// at once, as it does with nothing in flight.
TEST(ShutDownTest, ClosingTheWindowWithARequestInFlightEndsTheProcessAtOnce)
{
    for (const char* mode : {"question", "key-test"}) {
        SCOPED_TRACE(mode);
        FakeHttpServer peer(heldAnswer);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(ZELVORA_CHAT_QUIT_PROBE), {QString::fromLatin1(mode), peer.baseUrl().toString()});
        ASSERT_TRUE(probe.waitForStarted());

        QElapsedTimer waiting;
        waiting.start();
        while (peer.requestCount() == 0 && waiting.elapsed() < 20000 && probe.state() == QProcess::Running)
            QThread::msleep(10);
        ASSERT_EQ(peer.requestCount(), 1) << probe.readAllStandardError().toStdString();

        probe.write("close\n");
        // The probe's log shares its output; "closing" comes just before the window closes.
        QByteArray output;
        while (!output.contains("closing\n") && probe.waitForReadyRead(10000))
            output += probe.readAllStandardOutput();
        ASSERT_TRUE(output.contains("closing\n")) << output.toStdString();
        QElapsedTimer closing;
        closing.start();
        const bool ended = probe.waitForFinished(20000);
        const qint64 took = closing.elapsed();
        if (!ended) {
            probe.kill();
            probe.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the process outlived its last window";
        EXPECT_LT(took, 1000) << "the process ended " << took << " ms after its last window closed";
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_TRUE((output + probe.readAllStandardOutput()).contains("quit\n"));
    }
}
