// The publisher's tool as a publisher runs it: real files, real processes.
#include "archive/EntryDeflate.h"
#include "config/KeyStatement.h"
#include "config/PackageSignature.h"
#include "config/ReleaseIndex.h"
#include "delta/DeltaApply.h"
#include "delta/EntryContents.h"
#include "platform/handles/File.h"

#include "support/OtherUser.h"
#include "support/TestDrives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <QTemporaryDir>
#include <csignal>
#include <random>
#include "archive/ZipDirectory.h"

using namespace selvanix;
using selvanix::test::readBytes;
using selvanix::test::utf16Bytes;
using selvanix::test::writeBytes;

namespace {

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

Outcome publish(const QStringList& arguments, const QString& shellPrefix = {}) {
    QProcess p;
    if (shellPrefix.isEmpty()) {
        p.start(QStringLiteral(SELVANIX_PUBLISH), arguments);
    } else {
        QStringList quoted;
        for (const QString& a : arguments) {
            quoted << u'\'' + a + u'\'';
        }
        p.start("bash", {"-c", shellPrefix + "; exec '" SELVANIX_PUBLISH "' " + quoted.join(' ')});
    }
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class Publish : public ::testing::Test {
protected:
    Publish() {
        writeBytes(src + "/brodelik.exe", "#!/bin/sh\necho started\n");
        QFile::setPermissions(src + "/brodelik.exe",
                              QFile::permissions(src + "/brodelik.exe") | QFileDevice::ExeOwner |
                                  QFileDevice::ExeGroup | QFileDevice::ExeOther);
        writeBytes(src + "/data/brodelik.sql", "create table t;");
        writeBytes(src + QStringLiteral("/pts/přehled.fr3"), "<report/>");
        writeBytes(src + "/readme.txt", "not installed");
    }

    QString makeKey(const QString& name = "key.pem") {
        const Outcome r = publish({"keygen", dir.path() + "/" + name});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
    Outcome package(const QString& out, const QString& key = "key.pem",
                    const QString& shellPrefix = {}) {
        return publish({"package", "--key", dir.path() + "/" + key, "--stem", "brodelik", "--name",
                        QStringLiteral("Brodělík"), "--version", "14,20", "--date", "12.5.2023",
                        "--marker", "brodelik.exe", "--run", "brodelik.exe", src, out},
                       shellPrefix);
    }
    Outcome verify(const QString& publicKey, const QString& out) {
        return publish({"verify", "--public-key", publicKey, out, "brodelik"});
    }
    // Rewrites one key's line of the descriptor.
    void setDescriptorLine(const QString& out, const QString& key, const QString& line) {
        QString text = QString::fromUtf8(readBytes(out + "/brodelik.ini"));
        QStringList lines = text.split("\r\n");
        for (QString& l : lines) {
            if (l.startsWith(key + '=')) {
                l = line;
            }
        }
        writeBytes(out + "/brodelik.ini", lines.join("\r\n").toUtf8());
    }

    QTemporaryDir dir;
    QString src = dir.path() + "/src";
};

TEST_F(Publish, KeygenPackageSignVerifyRoundTrip) {
    const QString publicKey = makeKey();
    EXPECT_EQ(publicKey.size(), 44);  // 32 bytes in base64
    EXPECT_EQ(modeOf(dir.path() + "/key.pem"), 0600u);
    // An existing key is never overwritten.
    const QByteArray pem = readBytes(dir.path() + "/key.pem");
    EXPECT_EQ(publish({"keygen", dir.path() + "/key.pem"}).code, 1);
    EXPECT_EQ(readBytes(dir.path() + "/key.pem"), pem);

    const QString out = dir.path() + "/out";
    const Outcome made = package(out);
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(made.err.contains("readme.txt matches no installer mask"))
        << made.err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"brodelik.ini", "upgrade-brodelik.zip"}));
    EXPECT_EQ(verify(publicKey, out).code, 0);

    // What unzip makes of the archive: the files, their bytes and the program's execute bit.
    const QString unpacked = dir.path() + "/unpacked";
    QProcess unzip;
    unzip.start("unzip", {"-q", out + "/upgrade-brodelik.zip", "-d", unpacked});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0);
    for (const QString& name : QStringList{"brodelik.exe", "data/brodelik.sql",
                                           QStringLiteral("pts/přehled.fr3"), "readme.txt"}) {
        EXPECT_EQ(readBytes(unpacked + "/" + name), readBytes(src + "/" + name))
            << name.toStdString();
    }
    EXPECT_EQ(modeOf(unpacked + "/brodelik.exe") & 0111, 0111u);

    // The descriptor holds what the installer reads.
    const PackageDescriptor d = readPackageDescriptor(out + "/brodelik.ini");
    EXPECT_EQ(d.nazev, QStringLiteral("Brodělík"));
    EXPECT_EQ(d.run, QStringLiteral("brodelik.exe"));
    EXPECT_TRUE(readBytes(out + "/brodelik.ini").startsWith("\xEF\xBB\xBF[DEFINICE]"));

    // A signed statement for the new installer: purpose, version and hash.
    writeBytes(dir.path() + "/selvanixnext.exe", "new installer");
    const QStringList sign{"sign",      "--key", dir.path() + "/key.pem",
                           "--version", "0.2",   dir.path() + "/selvanixnext.exe"};
    ASSERT_EQ(publish(sign).code, 0);
    const QByteArray statement = readBytes(dir.path() + "/selvanixnext.exe.sig");
    EXPECT_TRUE(statement.startsWith(
        "selvanix-update 2\npurpose selvanixnext\nversion 0.2\n"
        "sha256 " +
        QCryptographicHash::hash("new installer", QCryptographicHash::Sha256).toHex() +
        "\npodpis "))
        << statement.toStdString();
    const Outcome checked =
        publish({"verify", "--public-key", publicKey, dir.path() + "/selvanixnext.exe"});
    EXPECT_EQ(checked.code, 0);
    EXPECT_TRUE(checked.out.contains("version 0.2")) << checked.out.toStdString();
    // A statement whose version was raised by hand no longer verifies.
    writeBytes(dir.path() + "/selvanixnext.exe.sig",
               QByteArray(statement).replace("version 0.2", "version 9.9"));
    EXPECT_EQ(publish({"verify", "--public-key", publicKey, dir.path() + "/selvanixnext.exe"}).code,
              1);
    EXPECT_EQ(publish({"sign", "--key", dir.path() + "/key.pem", "--version", "soon",
                       dir.path() + "/selvanixnext.exe"})
                  .code,
              2);
    ASSERT_EQ(publish(sign).code, 0);
    writeBytes(dir.path() + "/selvanixnext.exe", "new installeR");
    const Outcome tampered =
        publish({"verify", "--public-key", publicKey, dir.path() + "/selvanixnext.exe"});
    EXPECT_EQ(tampered.code, 1);
    EXPECT_EQ(tampered.err.count('\n'), 1);  // one line says why
}

// A staged rollout: the share goes into the signed index; publishing the same release again
// with another share replaces it and keeps the package's bytes.
TEST_F(Publish, ARolloutShareIsSignedIntoTheIndexAndCanBeWidened) {
    const QString publicKey = makeKey();
    const QString out = dir.path() + "/out";
    const auto withShare = [&](const char* share) {
        return publish({"package", "--key", dir.path() + "/key.pem", "--stem", "brodelik", "--name",
                        "Brodelik", "--version", "14,20", "--date", "12.5.2023", "--marker",
                        "brodelik.exe", "--rollout", share, src, out});
    };
    ASSERT_EQ(withShare("10").code, 0);
    const QByteArray archive = readBytes(out + "/upgrade-brodelik.zip");
    const auto readIndex = [&] {
        return readReleaseIndex(readBytes(out + "/upgrade-brodelik.zip.index"), "brodelik",
                                {*signing::PublicKey::fromBase64(publicKey.toLatin1())});
    };
    ASSERT_TRUE(readIndex());
    EXPECT_EQ(readIndex()->rollout, 10);
    EXPECT_EQ(readIndex()->archive,
              QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
    ASSERT_EQ(withShare("100").code, 0);
    EXPECT_EQ(readIndex()->rollout, 100);
    ASSERT_EQ(withShare("0").code, 0);
    EXPECT_EQ(readIndex()->rollout, 0);
    EXPECT_EQ(readBytes(out + "/upgrade-brodelik.zip"), archive);
    EXPECT_EQ(verify(publicKey, out).code, 0);
    for (const char* odd : {"101", "-1", "half", ""}) {
        EXPECT_EQ(withShare(odd).code, 2) << odd;
    }
    EXPECT_EQ(readIndex()->rollout, 0) << "a refused share changes nothing";
}

TEST_F(Publish, AChannelsPackageGoesToItsFolderSignedForItAlone) {
    const QString publicKey = makeKey();
    const QString out = dir.path() + "/site";
    const Outcome made =
        publish({"package", "--key", dir.path() + "/key.pem", "--stem", "brodelik", "--name",
                 "Brodelik", "--version", "14,30", "--date", "12.5.2023", "--marker",
                 "brodelik.exe", "--channel", "beta", "--rollout", "20", src, out});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + "/brodelik.ini"));
    EXPECT_EQ(publish({"verify", "--public-key", publicKey, "--channel", "beta", out + "/beta",
                       "brodelik"})
                  .code,
              0);
    EXPECT_EQ(verify(publicKey, out + "/beta").code, 1) << "not a stable package";
    const auto index =
        readReleaseIndex(readBytes(out + "/beta/upgrade-brodelik.zip.index"), "brodelik@beta",
                         {*signing::PublicKey::fromBase64(publicKey.toLatin1())});
    ASSERT_TRUE(index);
    EXPECT_EQ(index->rollout, 20);
    EXPECT_EQ(publish({"package", "--key", dir.path() + "/key.pem", "--stem", "brodelik", "--name",
                       "B", "--version", "14,30", "--date", "12.5.2023", "--marker", "brodelik.exe",
                       "--channel", "../up", src, out})
                  .code,
              2);
}

TEST_F(Publish, TheSameInputGivesTheSameBytes) {
    makeKey();
    ASSERT_EQ(package(dir.path() + "/a").code, 0);
    ASSERT_EQ(package(dir.path() + "/b").code, 0);
    for (const char* name : {"/brodelik.ini", "/upgrade-brodelik.zip"}) {
        EXPECT_EQ(readBytes(dir.path() + "/a" + name), readBytes(dir.path() + "/b" + name)) << name;
    }
}

// A rebuild writes every file anew (new times); what did not change must come out as the same
// compressed bytes with headers the installer can make itself, so customers fetch only the
// rest, as diff tells.
TEST_F(Publish, ARebuildKeepsUnchangedFilesBytesSoOnlyChangesAreFetched) {
    makeKey();
    QByteArray big(400000, Qt::Uninitialized);
    std::uint32_t x = 12345;
    for (char& c : big) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);  // compresses, but not to nothing
    }
    writeBytes(src + "/lib/engine.dll", big);
    ASSERT_EQ(package(dir.path() + "/old").code, 0);
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(3);
    for (const char* name : {"/brodelik.exe", "/data/brodelik.sql", "/lib/engine.dll"}) {
        QFile f(src + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
    }
    writeBytes(src + "/data/brodelik.sql", "create table t; create table u;");
    ASSERT_EQ(package(dir.path() + "/new").code, 0);

    const QByteArray before = readBytes(dir.path() + "/old/upgrade-brodelik.zip");
    const QByteArray after = readBytes(dir.path() + "/new/upgrade-brodelik.zip");
    const selvanix::ZipTail oldTail = selvanix::readZipTail(before, before.size());
    const selvanix::ZipTail newTail = selvanix::readZipTail(after, after.size());
    ASSERT_EQ(newTail.state, selvanix::ZipTail::State::Read);
    EXPECT_TRUE(newTail.directory.headersFollowDirectory());
    for (const selvanix::ZipRecord& r : newTail.directory.entries) {
        const QByteArray header =
            after.mid(static_cast<qsizetype>(r.localOffset), 30 + r.name.size());
        EXPECT_EQ(header, r.derivedLocalHeader()) << r.name.toStdString();
    }
    const auto dataOf = [](const QByteArray& zip, const selvanix::ZipTail& tail, const char* name) {
        for (const selvanix::ZipRecord& r : tail.directory.entries) {
            if (r.name == name) {
                return zip.mid(static_cast<qsizetype>(r.localOffset + 30 + r.name.size()),
                               static_cast<qsizetype>(r.compressedSize));
            }
        }
        return QByteArray();
    };
    EXPECT_EQ(dataOf(before, oldTail, "lib/engine.dll"), dataOf(after, newTail, "lib/engine.dll"));
    EXPECT_FALSE(dataOf(after, newTail, "lib/engine.dll").isEmpty());
    EXPECT_NE(dataOf(before, oldTail, "data/brodelik.sql"),
              dataOf(after, newTail, "data/brodelik.sql"));

    const Outcome d = publish({"diff", dir.path() + "/old/upgrade-brodelik.zip",
                               dir.path() + "/new/upgrade-brodelik.zip"});
    ASSERT_EQ(d.code, 0) << d.err.toStdString();
    const QStringList words = d.out.split(' ');
    ASSERT_GE(words.size(), 3) << d.out.toStdString();
    EXPECT_EQ(words[2].toLongLong(), after.size());
    EXPECT_LT(words[0].toLongLong(), after.size() / 10) << d.out.toStdString();
    EXPECT_TRUE(d.out.contains("4 of 5 entries reused")) << d.out.toStdString();
    const Outcome same = publish({"diff", dir.path() + "/new/upgrade-brodelik.zip",
                                  dir.path() + "/new/upgrade-brodelik.zip"});
    EXPECT_TRUE(same.out.contains("5 of 5 entries reused")) << same.out.toStdString();
    writeBytes(dir.path() + "/not.zip", "PK");
    const Outcome bad =
        publish({"diff", dir.path() + "/not.zip", dir.path() + "/new/upgrade-brodelik.zip"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains("not.zip")) << bad.err.toStdString();
    EXPECT_EQ(publish({"diff", dir.path() + "/not.zip"}).code, 2);
}

// Words, as program text is: compresses well, and a few edits leave most of it alone.
QByteArray programText(std::uint32_t seed, int words) {
    static const char* vocabulary[] = {"function", "return", "const", "value", "index", "{",
                                       "}",        "(",      ")",     ";",     "\n",    "map"};
    std::mt19937 random(seed);
    QByteArray out;
    for (int i = 0; i < words; ++i) {
        out += vocabulary[random() % 12];
        out += ' ';
    }
    return out;
}

// With --previous, the package comes with a delta from the older archive and a signed index
// beside it; applied to the older archive, the delta gives back every changed entry's exact
// compressed bytes, and diff tells its size.
TEST_F(Publish, APreviousReleaseGetsADeltaThatRebuildsEveryChangedEntryExactly) {
    const QString publicKey = makeKey();
    QByteArray engine = programText(1, 600000);  // over 3 MiB: several pieces of the deflate
    writeBytes(src + "/lib/engine.dll", engine);
    ASSERT_EQ(package(dir.path() + "/old").code, 0);
    engine.replace(1000, 20, "a change in the next release");
    engine.insert(2500000, programText(2, 200));
    writeBytes(src + "/lib/engine.dll", engine);
    writeBytes(src + "/data/brodelik.sql", "create table t; create table u;");
    writeBytes(src + "/lib/new.dll", programText(3, 5000));
    const QString oldZip = dir.path() + "/old/upgrade-brodelik.zip";
    const QString next = dir.path() + "/new";
    const Outcome made =
        publish({"package", "--key", dir.path() + "/key.pem", "--stem", "brodelik", "--name", "B",
                 "--version", "14,21", "--date", "13.5.2023", "--marker", "brodelik.exe",
                 "--previous", oldZip, "--previous", oldZip, src, next});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();

    const auto key = signing::PublicKey::fromBase64(publicKey.toLatin1());
    ASSERT_TRUE(key);
    const auto index =
        readReleaseIndex(readBytes(next + "/upgrade-brodelik.zip.index"), "brodelik", {*key});
    ASSERT_TRUE(index);
    const QByteArray newSha = QCryptographicHash::hash(readBytes(next + "/upgrade-brodelik.zip"),
                                                       QCryptographicHash::Sha256)
                                  .toHex();
    const QByteArray oldSha =
        QCryptographicHash::hash(readBytes(oldZip), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(index->archive, newSha);
    EXPECT_EQ(index->deflate, deflateRecipe());
    ASSERT_EQ(index->deltas.size(), 1u);  // the same previous release twice is one delta
    const IndexedDelta& d = index->deltas[0];
    EXPECT_EQ(d.from, oldSha);
    const QString deltaPath = next + '/' + QString::fromUtf8(d.name);
    const QByteArray deltaBytes = readBytes(deltaPath);
    EXPECT_EQ(static_cast<std::uint64_t>(deltaBytes.size()), d.size);
    EXPECT_EQ(QCryptographicHash::hash(deltaBytes, QCryptographicHash::Sha256).toHex(), d.sha256);

    const auto oldFile = platform::File::openRegular(oldZip);
    const auto newFile = platform::File::openRegular(next + "/upgrade-brodelik.zip");
    const auto delta = platform::File::openRegular(deltaPath);
    ASSERT_TRUE(oldFile && newFile && delta);
    const auto oldLayout = readZipLayout(*oldFile);
    const auto newLayout = readZipLayout(*newFile);
    const auto records = PatchFile::read(*delta);
    ASSERT_TRUE(oldLayout && newLayout && records);
    std::map<QByteArray, PatchMethod> carried;
    qint64 engineCompressed = 0;
    for (std::size_t i = 0; i < newLayout->directory.entries.size(); ++i) {
        const ZipRecord& entry = newLayout->directory.entries[i];
        engineCompressed += entry.name == "lib/engine.dll" ? entry.compressedSize : 0;
        for (const PatchRecord& r : *records) {
            if (r.newOffset != entry.localOffset) {
                continue;
            }
            carried[entry.name] = r.method;
            QByteArray rebuilt;
            EXPECT_TRUE(rebuildEntry(*delta, r, *oldFile, *oldLayout, entry,
                                     index->entries.at(entry.localOffset),
                                     [&](const char* data, qint64 size) {
                                         rebuilt.append(data, size);
                                         return true;
                                     }))
                << entry.name.toStdString();
            EXPECT_EQ(rebuilt, entryCompressed(*newFile, *newLayout, i, 1 << 30))
                << entry.name.toStdString();
        }
    }
    // The unchanged entries travel as bytes the client keeps; the new file whole.
    EXPECT_EQ(carried.size(), 3u);
    EXPECT_NE(carried["lib/engine.dll"], PatchMethod::Whole);
    EXPECT_EQ(carried["lib/new.dll"], PatchMethod::Whole);
    EXPECT_TRUE(carried.count("data/brodelik.sql"));
    EXPECT_LT(deltaBytes.size(), engineCompressed / 50);

    const Outcome told = publish({"diff", oldZip, next + "/upgrade-brodelik.zip"});
    EXPECT_TRUE(told.out.contains(QStringLiteral("with a delta: %1 bytes").arg(deltaBytes.size())))
        << told.out.toStdString();
    // A previous release that is no archive stops the package before anything is published.
    writeBytes(dir.path() + "/not.zip", "PK");
    const Outcome bad =
        publish({"package", "--key", dir.path() + "/key.pem", "--stem", "brodelik", "--name", "B",
                 "--version", "14,22", "--date", "13.5.2023", "--marker", "brodelik.exe",
                 "--previous", dir.path() + "/not.zip", src, dir.path() + "/third"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains("not.zip")) << bad.err.toStdString();
    EXPECT_TRUE(QDir(dir.path() + "/third").entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Publish, VerifyRefusesEveryAlteration) {
    const QString publicKey = makeKey();
    const QString otherKey = makeKey("other.pem");
    const QString good = dir.path() + "/good";
    ASSERT_EQ(package(good).code, 0);
    ASSERT_EQ(package(dir.path() + "/byOther", "other.pem").code, 0);
    const QByteArray ini = readBytes(good + "/brodelik.ini");
    const QByteArray zip = readBytes(good + "/upgrade-brodelik.zip");
    const QString podpis = readPackageDescriptor(good + "/brodelik.ini").podpis.value_or("");
    const auto restore = [&] {
        writeBytes(good + "/brodelik.ini", ini);
        writeBytes(good + "/upgrade-brodelik.zip", zip);
    };
    struct Case {
        const char* what;
        std::function<void()> alter;
    };
    const std::vector<Case> cases = {
        {"a flipped archive byte",
         [&] {
             QByteArray bad = zip;
             bad[40] = static_cast<char>(bad[40] ^ 1);
             writeBytes(good + "/upgrade-brodelik.zip", bad);
         }},
        {"a changed verze", [&] { setDescriptorLine(good, "verze", "verze=14,21"); }},
        {"a changed run", [&] { setDescriptorLine(good, "run", "run=evil.exe"); }},
        {"a signature by another key",
         [&] {
             setDescriptorLine(
                 good, "podpis",
                 "podpis=" + readPackageDescriptor(dir.path() + "/byOther/brodelik.ini")
                                 .podpis.value_or(""));
         }},
        {"no podpis", [&] { setDescriptorLine(good, "podpis", ""); }},
        {"a truncated signature",
         [&] { setDescriptorLine(good, "podpis", "podpis=" + podpis.left(40)); }},
    };
    for (const Case& c : cases) {
        restore();
        c.alter();
        const Outcome r = verify(publicKey, good);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << r.err.toStdString();
    }
    EXPECT_EQ(verify(otherKey, dir.path() + "/byOther").code, 0);
    // The signature names its product: the same files taken for another product fail.
    restore();
    QFile::rename(good + "/brodelik.ini", good + "/quobr.ini");
    QFile::rename(good + "/upgrade-brodelik.zip", good + "/upgrade-quobr.zip");
    const Outcome mixed = publish({"verify", "--public-key", publicKey, good, "quobr"});
    EXPECT_EQ(mixed.code, 1) << mixed.out.toStdString();
    EXPECT_TRUE(mixed.err.contains("the product quobr")) << mixed.err.toStdString();
    QFile::rename(good + "/quobr.ini", good + "/brodelik.ini");
    QFile::rename(good + "/upgrade-quobr.zip", good + "/upgrade-brodelik.zip");
    // The signature covers the values, not the bytes: the same descriptor in UTF-16 verifies.
    restore();
    writeBytes(good + "/brodelik.ini", utf16Bytes(QString::fromUtf8(ini.mid(3)), true));
    EXPECT_EQ(verify(publicKey, good).code, 0);
}

TEST_F(Publish, KeyStatementsAreSignedByTheKeyGivenAndAppended) {
    const QString first = makeKey("first.pem");
    const QString second = makeKey("second.pem");
    const QString file = dir.path() + "/site/selvanix-keys.txt";
    QDir().mkpath(dir.path() + "/site");
    ASSERT_EQ(publish({"key", "--key", dir.path() + "/first.pem", "--add", second, file}).code, 0);
    ASSERT_EQ(publish({"key", "--key", dir.path() + "/second.pem", "--revoke", first, file}).code,
              0);
    const TrustedKeys after = applyKeyStatements(readBytes(file), {{first}, {}});
    EXPECT_EQ(after.trusted, QStringList{second});
    EXPECT_EQ(after.revoked, QStringList{first});
    EXPECT_EQ(publish({"key", "--key", dir.path() + "/first.pem", file}).code, 2);
    EXPECT_EQ(publish({"key", "--key", dir.path() + "/first.pem", "--add", "nokey", file}).code, 2);
    // Another spelling of a key would be another key to every copy that compares text.
    const Outcome unpadded =
        publish({"key", "--key", dir.path() + "/first.pem", "--add", second.chopped(1), file});
    EXPECT_EQ(unpadded.code, 2);
    EXPECT_TRUE(unpadded.err.contains("padded base64")) << unpadded.err.toStdString();
    EXPECT_EQ(applyKeyStatements(readBytes(file), {{first}, {}}), after);  // unchanged by those
}

// One typo here reaches every customer: a stem no copy looks for, a version every target
// refuses as not comparable, a date nobody can read, a statement no copy will take.
TEST_F(Publish, MistakesThatWouldReachEveryCustomerAreRefused) {
    makeKey();
    const QString out = dir.path() + "/out";
    const auto packaged = [&](const QString& stem, const QString& version, const QString& date) {
        return publish({"package", "--key", dir.path() + "/key.pem", "--stem", stem, "--name", "B",
                        "--version", version, "--date", date, "--marker", "brodelik.exe", src,
                        out});
    };
    const struct {
        QString stem, version, date;
        const char* says;
    } faults[] = {{"brodelk", "14,20", "12.5.2023", "--stem brodelk names no product"},
                  {"brodelik", "2.0b", "12.5.2023", "--version 2.0b is not numeric"},
                  {"brodelik", "", "12.5.2023", "--version  is not numeric"},
                  {"brodelik", "14,20", "31.2.2024", "--date 31.2.2024 is no real date"},
                  {"brodelik", "14,20", "2024-05-12", "--date 2024-05-12 is no real date"},
                  {"brodelik", "14,20", "12. 5. 2023", "is no real date"}};
    for (const auto& fault : faults) {
        const Outcome refused = packaged(fault.stem, fault.version, fault.date);
        EXPECT_EQ(refused.code, 1) << fault.says;
        EXPECT_TRUE(refused.err.contains(QLatin1String(fault.says))) << refused.err.toStdString();
        EXPECT_EQ(refused.err.count(u'\n'), 1) << refused.err.toStdString();
        EXPECT_FALSE(QDir(out).exists() && !QDir(out).isEmpty()) << fault.says;
    }
    EXPECT_EQ(packaged("quobr", "1.0.3", "29.2.2024").code, 0);

    // A key the statements file already revokes signs nothing more into it.
    const QString first = makeKey("first.pem");
    const QString second = makeKey("second.pem");
    const QString file = dir.path() + "/selvanix-keys.txt";
    ASSERT_EQ(publish({"key", "--key", dir.path() + "/second.pem", "--revoke", first, file}).code,
              0);
    const QByteArray before = readBytes(file);
    const Outcome revoked =
        publish({"key", "--key", dir.path() + "/first.pem", "--add", second, file});
    EXPECT_EQ(revoked.code, 1);
    EXPECT_TRUE(revoked.err.contains("already revokes the signing key"))
        << revoked.err.toStdString();
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(Publish, AValidityIsSignedAndEndsThePackagesUse) {
    const QString publicKey = makeKey();
    const QString out = dir.path() + "/dated";
    QStringList args{"package",
                     "--key",
                     dir.path() + "/key.pem",
                     "--stem",
                     "brodelik",
                     "--name",
                     "B",
                     "--version",
                     "1",
                     "--date",
                     "1.1.2024",
                     "--marker",
                     "brodelik.exe",
                     "--valid-days",
                     "30",
                     src,
                     out};
    ASSERT_EQ(publish(args).code, 0);
    EXPECT_EQ(readPackageDescriptor(out + "/brodelik.ini").platnost,
              QDate::currentDate().addDays(30).toString(Qt::ISODate));
    EXPECT_EQ(verify(publicKey, out).code, 0);
    // Moved by hand into the past, it no longer verifies; a past date signed is expired.
    setDescriptorLine(out, "platnost", "platnost=2020-01-01");
    EXPECT_EQ(verify(publicKey, out).code, 1);
    args[args.indexOf("30")] = "0";
    ASSERT_EQ(publish(args).code, 0);
    EXPECT_EQ(verify(publicKey, out).code, 0);  // valid through today
    args[args.indexOf("0")] = "soon";
    EXPECT_EQ(publish(args).code, 2);
}

TEST_F(Publish, BadInputFailsClearlyAndLeavesNothingHalfWritten) {
    makeKey();
    writeBytes(dir.path() + "/notakey.pem", "-----BEGIN PRIVATE KEY-----\nabc\n");
    QFile::setPermissions(dir.path() + "/notakey.pem",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString out = dir.path() + "/out";
    EXPECT_EQ(publish({"package"}).code, 2);
    EXPECT_EQ(publish({"frobnicate"}).code, 2);
    EXPECT_EQ(publish({"sign", "--key"}).code, 2);
    EXPECT_EQ(package(out, "missing.pem").code, 1);
    const Outcome wrongKey = package(out, "notakey.pem");
    EXPECT_EQ(wrongKey.code, 1);
    EXPECT_TRUE(wrongKey.err.contains("no Ed25519 private key")) << wrongKey.err.toStdString();
    writeBytes(dir.path() + "/afile", "x");
    EXPECT_EQ(package(dir.path() + "/afile").code, 1);  // OUTDIR is a file
    QDir(src).removeRecursively();
    EXPECT_EQ(package(out).code, 1);  // no SRCDIR
    EXPECT_FALSE(QDir(out).exists() && !QDir(out).isEmpty());

    // A write that fails half-way (a file-size limit) keeps the package published before.
    writeBytes(src + "/brodelik.exe", "small");
    ASSERT_EQ(package(out).code, 0);
    const QByteArray before = readBytes(out + "/upgrade-brodelik.zip");
    std::mt19937 random(7);
    QByteArray large(300000, '\0');
    for (char& c : large) {
        c = static_cast<char>(random() & 0xFF);  // incompressible, so the archive is large
    }
    writeBytes(src + "/big.dll", large);
    const Outcome limited = package(out, "key.pem", "ulimit -f 64");
    EXPECT_EQ(limited.code, 1) << limited.err.toStdString();
    EXPECT_EQ(readBytes(out + "/upgrade-brodelik.zip"), before);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"brodelik.ini", "upgrade-brodelik.zip"}));
}

// A private key others may read is refused as ssh refuses one, and a key that is no regular
// file (a pipe would hang the tool) at once.
TEST_F(Publish, KeyFilesMustBePrivateRegularFiles) {
    makeKey();
    const QString out = dir.path() + "/out";
    const QString key = dir.path() + "/key.pem";
    for (const auto mode : {0640, 0604, 0660}) {
        ::chmod(QFile::encodeName(key).constData(), mode);
        const Outcome open = package(out);
        EXPECT_EQ(open.code, 1) << mode;
        EXPECT_TRUE(open.err.contains("open to other users")) << open.err.toStdString();
    }
    ::chmod(QFile::encodeName(key).constData(), 0600);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path() + "/fifo.pem").constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    const Outcome fifo = package(out, "fifo.pem");
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(fifo.code, 1);
    EXPECT_TRUE(fifo.err.contains("not a regular file")) << fifo.err.toStdString();
    QDir().mkpath(dir.path() + "/folder.pem");
    EXPECT_EQ(package(out, "folder.pem").code, 1);
    EXPECT_FALSE(QDir(out).exists() && !QDir(out).isEmpty());
    EXPECT_EQ(package(out).code, 0);
}

// Names the installer would refuse or misread stop the package with one line that names
// them; they are never left out without a word.
TEST_F(Publish, NamesTheInstallerCannotTakeFailClearly) {
    makeKey();
    const QString out = dir.path() + "/out";
    const QByteArray srcBytes = QFile::encodeName(src);
    for (const QByteArray& bad :
         {QByteArray("tab\there.dll"), QByteArray("c:drive.dll"), QByteArray("back\\slash.dll"),
          QByteArray("latin1-\xE9.dll"), QByteArray("bad\x7F.exe")}) {
        const QByteArray path = srcBytes + "/data/" + bad;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << bad.toStdString();
        ::close(fd);
        const Outcome r = package(out);
        EXPECT_EQ(r.code, 1) << bad.toStdString();
        EXPECT_EQ(r.err.trimmed().count(u'\n'), 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("the installer cannot take")) << r.err.toStdString();
        EXPECT_FALSE(QDir(out).exists() && !QDir(out).isEmpty());
        ::unlink(path.constData());
    }
    EXPECT_EQ(package(out).code, 0);  // UTF-8 names (pts/přehled.fr3) are fine
}

// Another user who can write the source folder swaps a file for a link to the key, over and
// over, while packages are made: no archive ever holds the key.
TEST_F(Publish, AFileSwappedForALinkIsNeverPackaged) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    makeKey();
    const QString key = dir.path() + "/key.pem";
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QDir().mkpath(src + "/lib");
    ::chmod(QFile::encodeName(src + "/lib").constData(), 0777);
    const QByteArray lib = QFile::encodeName(src + "/lib");
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (::setgid(selvanix::test::kNobody) != 0 || ::setuid(selvanix::test::kNobody) != 0) {
            ::_exit(1);
        }
        QElapsedTimer clock;
        clock.start();
        const QByteArray file = lib + "/engine.dll";
        const QByteArray plain = lib + "/.plain";
        const QByteArray link = lib + "/.link";
        while (clock.elapsed() < 20000) {
            const int fd = ::open(plain.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const auto n = ::write(fd, "engine", 6);
                ::close(fd);
            }
            ::rename(plain.constData(), file.constData());
            ::unlink(link.constData());
            [[maybe_unused]] const int made =
                ::symlink(QFile::encodeName(key).constData(), link.constData());
            ::rename(link.constData(), file.constData());
        }
        ::_exit(0);
    }
    ASSERT_GT(swapper, 0);
    int published = 0;
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        const QString out = dir.path() + "/out" + QString::number(i);
        const Outcome r = package(out);
        if (r.code == 0) {
            ++published;
            EXPECT_FALSE(readBytes(out + "/upgrade-brodelik.zip").contains("PRIVATE KEY"));
        } else {
            ++refused;
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
        }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(published + refused, 40);
    EXPECT_GT(published, 0);
}

}  // namespace
