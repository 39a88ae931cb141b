// Downloads go direct unless a proxy is asked for: by address (credentials in it), or as the
// environment says. A real forwarding proxy on loopback counts what passed through it.
#include "CliFixture.h"
#include "support/TestNginx.h"
#include "support/TestProxy.h"

namespace selvanix::test {
namespace {

class Proxy : public CommandLineFixture {
protected:
    Proxy() { servePackage(); }
    CliRun install(const QStringList& more = {}) {
        return run(QStringList{"install", "--product", "brodelik", "--source", "internet",
                               "--target", target(), "--json"} +
                   more);
    }
    QByteArray through(const char* file) const {
        return "GET " + server.url(QStringLiteral("/")).toLatin1() + file + " HTTP/1.1";
    }
};

TEST_F(Proxy, TheEnvironmentsProxyIsIgnoredUnlessAskedFor) {
    TestProxy proxy;
    writeSettings();
    env[QStringLiteral("http_proxy")] = proxy.url();
    const CliRun direct = install();
    EXPECT_EQ(direct.exitCode, 0) << direct.out.toStdString();
    EXPECT_TRUE(proxy.forwarded().isEmpty());

    writeSettings({}, "proxy=env\r\n");
    QFile::remove(target() + "/.selvanix/manifest");
    const CliRun viaEnv = install();
    EXPECT_EQ(viaEnv.exitCode, 0) << viaEnv.out.toStdString();
    EXPECT_EQ(proxy.forwarded(),
              (QList<QByteArray>{through("brodelik.ini"), through("upgrade-brodelik.zip")}));

    // no_proxy still counts when the environment decides.
    env[QStringLiteral("no_proxy")] = QStringLiteral("127.0.0.1");
    EXPECT_EQ(install().exitCode, 0);
    EXPECT_EQ(proxy.forwarded().size(), 2);
}

TEST_F(Proxy, ANamedProxyWithCredentialsCarriesEveryDownloadAndTheLogKeepsNoSecret) {
    TestProxy proxy("fleet:s3cret");
    writeSettings({}, "proxy=" + proxy.url(QStringLiteral("fleet:s3cret")).toUtf8() + "\r\n");
    const CliRun r = install();
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(proxy.forwarded(),
              (QList<QByteArray>{through("brodelik.ini"), through("upgrade-brodelik.zip")}));
    EXPECT_TRUE(QFileInfo(target() + "/brodelik.exe").isFile());
    const QByteArray log = readBytes(logPath());
    EXPECT_TRUE(log.contains("proxy http://127.0.0.1:")) << log.toStdString();
    EXPECT_FALSE(log.contains("s3cret"));
    EXPECT_FALSE(r.out.contains("s3cret"));

    // --proxy goes instead of the file's; wrong credentials are the proxy's refusal.
    const CliRun wrong = install({"--proxy", proxy.url(QStringLiteral("fleet:guess"))});
    EXPECT_EQ(wrong.exitCode, 3) << wrong.out.toStdString();
    EXPECT_GT(proxy.refused(), 0);
    EXPECT_TRUE(wrong.outcome().value("reason").toString().contains(QStringLiteral("407")))
        << wrong.out.toStdString();
}

TEST_F(Proxy, AProxyThatIsNoAddressIsAUsageError) {
    writeSettings();
    for (const char* bad : {"ftp://127.0.0.1:21", "127.0.0.1:3128", "http://", "socks5://h:1"}) {
        const CliRun r = install({"--proxy", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.err.contains("the proxy must be env or an http")) << r.err.toStdString();
    }
    writeSettings({}, "proxy=gopher://u:pw@h/\r\n");
    const CliRun fromFile = install();
    EXPECT_EQ(fromFile.exitCode, 2);
    EXPECT_TRUE(fromFile.err.contains("proxy= in the settings file")) << fromFile.err.toStdString();
    EXPECT_FALSE(fromFile.err.contains("pw@")) << "no credentials in the message";
    EXPECT_TRUE(server.requests().isEmpty());
}

// A proxy that does not answer is named as the proxy, not taken for the server; the server
// that does not answer behind a live proxy is still the server.
TEST_F(Proxy, ADeadProxyIsReportedAsTheProxy) {
    writeSettings();
    const int dead = freeLoopbackPort();
    const QString deadUrl = QStringLiteral("http://fleet:s3cret@127.0.0.1:%1").arg(dead);
    const QString expected = QStringLiteral("Proxy server 127.0.0.1:%1 neodpovídá.").arg(dead);
    const CliRun named = install({"--proxy", deadUrl});
    EXPECT_EQ(named.exitCode, 3) << named.out.toStdString();
    EXPECT_EQ(named.outcome().value("reason").toString(), expected) << named.out.toStdString();
    EXPECT_FALSE(named.out.contains("s3cret"));

    env[QStringLiteral("http_proxy")] = QStringLiteral("http://127.0.0.1:%1/").arg(dead);
    const CliRun fromEnv = install({"--proxy", "env"});
    EXPECT_EQ(fromEnv.outcome().value("reason").toString(), expected) << fromEnv.out.toStdString();

    // A proxy whose name is not found.
    const CliRun unknown = install({"--proxy", "http://proxy.invalid:3128"});
    EXPECT_EQ(unknown.outcome().value("reason").toString(),
              QStringLiteral("Proxy server proxy.invalid:3128 nebyl nalezen."))
        << unknown.out.toStdString();

    // Behind a live proxy, the server that does not answer is the server.
    TestProxy live;
    const int gone = freeLoopbackPort();
    writeBytes(
        host() + QStringLiteral("/upgrade.kac"),
        "[DEFINICE]\r\n[SERVER]\r\nbaseurl=http://127.0.0.1:" + QByteArray::number(gone) + "/\r\n");
    const CliRun behind = install({"--proxy", live.url()});
    EXPECT_EQ(behind.exitCode, 3);
    EXPECT_FALSE(behind.outcome().value("reason").toString().startsWith(QStringLiteral("Proxy")))
        << behind.out.toStdString();

    // no_proxy sends the download past the dead proxy, so a failure there is the server's.
    env[QStringLiteral("no_proxy")] = QStringLiteral("127.0.0.1");
    const CliRun past = install({"--proxy", deadUrl});
    EXPECT_EQ(past.outcome().value("reason").toString(),
              QStringLiteral("Server 127.0.0.1:%1 neodpovídá.").arg(gone))
        << past.out.toStdString();
}

}  // namespace
}  // namespace selvanix::test
