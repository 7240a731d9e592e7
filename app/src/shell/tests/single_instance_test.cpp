/*
 * Exercises SingleInstance::claim in a fresh temporary folder for each test. A claim has three
 * outcomes here: an owning object for the first launch, a null pointer when the arguments went to
 * a running instance, or an error text. The tests play the other party themselves, as a second
 * launch on a thread, a released owner, leftovers of a dead run or a bare lock holder. One
 * QCoreApplication serves the whole suite, since the first instance receives hand-overs while its
 * event loop spins.
 */
#include "single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "qt_harness.h"

namespace velloran {
namespace {

// QCoreApplication keeps references to these, so they must live as long as it does.
int argc_ = 1;
char argv0_[] = "single_instance_test";
char* argv_[] = {argv0_, nullptr};

class SingleInstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { app = new QCoreApplication(argc_, argv_); }
  static void TearDownTestSuite() { delete app; }
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/velloran-instance-XXXXXX";
    folder = QString::fromUtf8(mkdtemp(pattern));
  }
  void TearDown() override { std::filesystem::remove_all(folder.toStdString()); }

  static inline QCoreApplication* app = nullptr;
  QString folder;
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverItsArgumentsAndFolder) {
  auto first = SingleInstance::claim(folder, {"velloran"}, "/");
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);
  QStringList got_arguments;
  QString got_folder;
  (*first)->set_notice([&](const QStringList& arguments, const QString& working) {
    got_arguments = arguments;
    got_folder = working;
  });
  // The socket is the user's alone.
  const QFileInfo socket((*first)->socket_path());
  EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());

  std::atomic<bool> done = false;
  std::expected<std::unique_ptr<SingleInstance>, std::string> second;
  // claim returns its result directly, so the second launch gets its own thread while this one
  // keeps spinning the event loop that serves the first.
  std::thread launch([&] {
    second = SingleInstance::claim(folder, {"velloran", "--autostart", "ünï"}, "/tmp/work");
    done = true;
  });
  ASSERT_TRUE(testing::spin_until([&] { return done.load() && !got_folder.isEmpty(); }));
  launch.join();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr) << "the second launch must not become an instance";
  EXPECT_EQ(got_arguments, (QStringList{"velloran", "--autostart", "ünï"}));
  EXPECT_EQ(got_folder, "/tmp/work");
}

TEST_F(SingleInstanceTest, AReleasedInstanceLetsTheNextLaunchClaimIt) {
  auto first = SingleInstance::claim(folder, {"velloran"}, "/");
  ASSERT_TRUE(first && *first);
  (*first)->release();
  auto next = SingleInstance::claim(folder, {"velloran"}, "/");
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(*next, nullptr);
}

TEST_F(SingleInstanceTest, TheSocketAndLockOfACrashedRunAreTakenOver) {
  // A run killed while it held both: a socket file nobody listens on and a lock file
  // naming a process that has ended.
  QProcess dead;
  dead.start("true");
  ASSERT_TRUE(dead.waitForFinished());
  const qint64 pid = dead.processId() ? dead.processId() : 999999;
  const std::string path = (folder + "/velloran.sock").toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // bind creates the socket file, and closing the descriptor does not remove it, which leaves the
  // stale file this test needs.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
  {
    QFile lock(folder + "/velloran.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // QLockFile begins its files with the process id, application name and host name, one to a
    // line.
    lock.write(QByteArray::number(pid) + "\nsingle_instance_test\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  }
  auto claimed = SingleInstance::claim(folder, {"velloran"}, "/");
  ASSERT_TRUE(claimed) << claimed.error();
  ASSERT_NE(*claimed, nullptr);
  EXPECT_EQ((*claimed)->socket_path(), folder + "/velloran.sock");
}

TEST_F(SingleInstanceTest, AnInstanceThatNeverAnswersIsAnError) {
  // Holding the lock without listening, as a program hung in start-up would.
  QLockFile lock(folder + "/velloran.lock");
  ASSERT_TRUE(lock.tryLock(0));
  std::expected<std::unique_ptr<SingleInstance>, std::string> second;
  // The thread is joined at once, so nothing reads `second` before claim has written it.
  std::thread([&] { second = SingleInstance::claim(folder, {"velloran"}, "/"); }).join();
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().starts_with("the running instance does not answer at ")) << second.error();
}

}  // namespace
}  // namespace velloran
