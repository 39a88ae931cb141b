// The support log goes only where nobody else can redirect it, never into another user's
// file, and a lock another holds never hangs a run.
#include "engine/RunLog.h"

#include "platform/handles/FileLock.h"
#include "platform/handles/FolderHandle.h"
#include "support/TestDrives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace selvanix::test {
namespace {

using namespace std::chrono_literals;

// XDG_STATE_HOME and HOME of the test's own, put back when it ends.
class StateHome {
public:
    StateHome(const QString& state, const QString& home)
        : state_(qgetenv("XDG_STATE_HOME")), home_(qgetenv("HOME")) {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        qputenv("HOME", QFile::encodeName(home));
    }
    ~StateHome() {
        restore("XDG_STATE_HOME", state_);
        restore("HOME", home_);
    }

private:
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    QByteArray state_;
    QByteArray home_;
};

TEST(RunLogPlace, ALinkOrAnOpenFolderNeverLeadsTheLogElsewhere) {
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    QDir().mkpath(home);
    const QString state = dir.path() + "/state";
    const QString elsewhere = dir.path() + "/elsewhere";
    QDir().mkpath(state);
    QDir().mkpath(elsewhere);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0777);  // the test's own
    ASSERT_TRUE(QFile::link(elsewhere, state + "/selvanix"));
    const StateHome env(state, home);
    const RunLog log;
    EXPECT_EQ(log.path(), home + "/.local/state/selvanix/selvanix.log");
    log.line("a line");
    EXPECT_TRUE(readBytes(log.path()).contains("a line"));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home + "/.local/state/selvanix").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Named on the command line: a missing folder and one others can change are one warning.
    for (const QString& named : {dir.path() + "/missing/x.log", elsewhere + "/x.log"}) {
        const RunLog refused(named);
        ASSERT_TRUE(refused.problem()) << named.toStdString();
        EXPECT_TRUE(refused.problem()->startsWith("warning: no log is kept in " + named));
        refused.line("not written");
        EXPECT_TRUE(refused.path().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/x.log"));
    EXPECT_FALSE(RunLog(home + "/mine.log").problem());
}

TEST(RunLogPlace, AnotherUsersFileOrLockTakesNoLineAndHangsNothing) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/selvanix.log";
    if (::geteuid() == 0) {
        writeBytes(path, "theirs\n");
        ::chmod(QFile::encodeName(path).constData(), 0666);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        RunLog(path).line("root's line");
        EXPECT_EQ(readBytes(path), QByteArray("theirs\n"));
        QFile::remove(path);
    }
    // Full, and the rotation's lock held elsewhere: the line is appended unrotated, at once.
    writeBytes(path, QByteArray(RunLog::kRotateAt, 'x'));
    const std::optional<platform::FolderHandle> folder =
        platform::FolderHandle::openHost(QFile::encodeName(dir.path()));
    auto held = platform::FileLock::take(*folder, "selvanix.log.lock",
                                         platform::FileLock::Access::Write, 0ms);
    ASSERT_TRUE(std::holds_alternative<platform::FileLock>(held));
    QElapsedTimer timer;
    timer.start();
    RunLog(path).line("appended");
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(readBytes(path).endsWith("appended\n"));
    EXPECT_FALSE(QFileInfo::exists(path + ".1"));
    std::get<platform::FileLock>(held).release();
    RunLog(path).line("rotated");
    EXPECT_TRUE(QFileInfo::exists(path + ".1"));
    EXPECT_TRUE(readBytes(path).endsWith("rotated\n"));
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
