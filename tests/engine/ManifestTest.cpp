// The record a target keeps of its package: read back exactly, never through a link, never
// trusted when cut, damaged or not matching the files.
#include "engine/Manifest.h"
#include "engine/RunLog.h"

#include "support/TestDrives.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace selvanix::test {
namespace {

Manifest sample() {
    Manifest m;
    m.stem = QStringLiteral("brodelik");
    m.name = QStringLiteral("Brodělík");
    m.version = QStringLiteral("14,20");
    m.date = QStringLiteral("12.5.2023");
    m.sha256 = QByteArray(64, 'a');
    m.files = {{QStringLiteral("brodelik.exe"), 5, 0x3610a686},
               {QStringLiteral("pts/reports/my list.fr3"), 0, 0}};
    return m;
}

TEST(Manifest, TextRoundTripsAndDamageIsRefused) {
    const Manifest m = sample();
    const std::optional<Manifest> back = Manifest::fromText(m.toText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, m.name);
    EXPECT_EQ(back->files, m.files);
    EXPECT_TRUE(back->samePackage(m));

    const QByteArray text = m.toText();
    EXPECT_FALSE(Manifest::fromText(text.left(text.size() - 3))) << "cut short";
    EXPECT_FALSE(Manifest::fromText(QByteArray(text).replace("selvanix-manifest 1", "other")));
    EXPECT_FALSE(Manifest::fromText(QByteArray(text).replace("brodelik.exe", "../evil")));
    EXPECT_FALSE(Manifest::fromText(QByteArray(text).replace("brodelik.exe", "/etc/passwd")));
    EXPECT_FALSE(Manifest::fromText(QByteArray(text).replace("3610a686", "zz10a686")));

    // A line break in a descriptor value cannot forge a record line.
    Manifest forged = m;
    forged.version = QStringLiteral("1\nfile 00000000 0 ../x");
    const std::optional<Manifest> read = Manifest::fromText(forged.toText());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->files.size(), 2u);

    Manifest other = m;
    other.sha256 = QByteArray(64, 'b');
    EXPECT_FALSE(other.samePackage(m));
    other = m;
    other.sha256.clear();
    EXPECT_FALSE(other.samePackage(other)) << "no archive hash is never the same package";
}

TEST(Manifest, ReadFromTheTargetsHandleOnlyAndMatchedAgainstTheFiles) {
    QTemporaryDir dir;
    const QString t = dir.path();
    const auto folder = platform::FolderHandle::open(t);
    ASSERT_TRUE(folder);
    EXPECT_FALSE(readManifest(*folder)) << "no record yet";

    writeBytes(t + "/brodelik.exe", "hello");
    QDir().mkpath(t + "/pts/reports");
    writeBytes(t + "/pts/reports/my list.fr3", "");
    ASSERT_TRUE(writeManifest(*folder, sample()));
    const std::optional<Manifest> read = readManifest(*folder);
    ASSERT_TRUE(read);
    EXPECT_TRUE(filesMatch(*folder, *read));
    EXPECT_FALSE(QFileInfo::exists(t + "/.selvanix/manifest.new"));

    writeBytes(t + "/brodelik.exe", "jello");  // same size, other bytes
    EXPECT_FALSE(filesMatch(*folder, *read));
    writeBytes(t + "/brodelik.exe", "hello");
    QFile::remove(t + "/pts/reports/my list.fr3");
    EXPECT_FALSE(filesMatch(*folder, *read));
    writeBytes(t + "/pts/reports/my list.fr3", "");
    // A file replaced by a link to identical bytes elsewhere is not the installed file.
    QTemporaryDir elsewhere;
    writeBytes(elsewhere.path() + "/copy", "hello");
    QFile::remove(t + "/brodelik.exe");
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/copy", t + "/brodelik.exe"));
    EXPECT_FALSE(filesMatch(*folder, *read));

    // A record planted as a link, or too large, is no record.
    writeBytes(elsewhere.path() + "/manifest", sample().toText());
    QFile::remove(t + "/.selvanix/manifest");
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/manifest", t + "/.selvanix/manifest"));
    EXPECT_FALSE(readManifest(*folder));
    QFile::remove(t + "/.selvanix/manifest");
    writeBytes(t + "/.selvanix/manifest", sample().toText() + QByteArray(kMaxManifestBytes, 'x'));
    EXPECT_FALSE(readManifest(*folder));
    removeManifest(*folder);
    EXPECT_FALSE(QFileInfo::exists(t + "/.selvanix/manifest"));
}

TEST(RunLog, CredentialsOfAddressesAreLeftOut) {
    EXPECT_EQ(RunLog::redacted(QStringLiteral("via http://joe:secret@proxy:3128/ and "
                                              "https://a@b.example/x")),
              QStringLiteral("via http://proxy:3128/ and https://b.example/x"));
    EXPECT_EQ(RunLog::redacted(QStringLiteral("mail joe@example.com")),
              QStringLiteral("mail joe@example.com"));
}

}  // namespace
}  // namespace selvanix::test
