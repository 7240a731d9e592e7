#include "single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qt_harness.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;

sockaddr_un address_of(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.toStdString().c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// Any process of the user's on the instance's socket, sending whatever bytes it likes.
class Peer {
 public:
  explicit Peer(const QString& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_un address = address_of(path);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Peer() { close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) const {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  // Once the instance has closed the connection: what it answered before.
  std::optional<std::string> answer_once_closed() {
    char buffer[256];
    while (!closed_) {
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n > 0) {
        answer_.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno == ECONNRESET) {
        closed_ = true;
      } else {
        return std::nullopt;
      }
    }
    return answer_;
  }
  bool closed() { return answer_once_closed().has_value(); }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string answer_;
};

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

  // The running instance, with the given limits.
  std::unique_ptr<SingleInstance> run(InstanceLimits limits) {
    auto claimed = SingleInstance::claim(folder, {"velloran"}, "/", limits);
    if (!claimed) ADD_FAILURE() << claimed.error();
    return claimed ? std::move(*claimed) : nullptr;
  }

  // Whether a later launch, from another thread while this one serves `instance`, hands its
  // notice over.
  bool later_launch_noticed(SingleInstance& instance) {
    std::atomic<bool> noticed = false;
    instance.set_notice([&](const QStringList&, const QString&) { noticed = true; });
    std::atomic<bool> done = false;
    std::expected<std::unique_ptr<SingleInstance>, std::string> later;
    std::thread launch([&] {
      later = SingleInstance::claim(folder, {"velloran"}, "/");
      done = true;
    });
    testing::spin_until([&] { return done.load(); });
    launch.join();
    instance.set_notice(nullptr);
    if (!later) ADD_FAILURE() << later.error();
    return later && !*later && noticed;
  }

  static inline QCoreApplication* app = nullptr;
  QString folder;
};

// Sets this process's soft descriptor limit and restores it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// The lowest descriptor number free now: the next one a call would get.
int lowest_free_descriptor() {
  const int probe = dup(STDIN_FILENO);
  close(probe);
  return probe;
}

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
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = address_of(folder + "/velloran.sock");
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
  {
    QFile lock(folder + "/velloran.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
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

// A connection gets one whole notice in, within its time and its buffer, or is closed.
TEST_F(SingleInstanceTest, AConnectionIsAnsweredOnlyForAWholeNoticeInTimeAndSize) {
  const std::size_t bytes = 4096;
  const std::string small = R"({"args":["velloran"],"cwd":"/"})" "\n";
  // A notice whose second argument pads it to fill the buffer exactly.
  const std::string head = R"({"args":["velloran",")", tail = R"("],"cwd":"/"})" "\n";
  const std::string filling = head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  struct Case {
    const char* name;
    std::string sent;
    std::chrono::milliseconds notice_time;
    std::string answer;
    bool noticed;
  };
  const Case cases[] = {
      {"a small notice", small, 60s, "ok\n", true},
      {"a notice as large as the buffer", filling, 60s, "ok\n", true},
      // Closed for its size, long before its time is up.
      {"many buffers' worth without a line end", std::string(16 * bytes, 'x'), 60s, "", false},
      {"a buffer's worth of a notice without its line end", filling.substr(0, filling.size() - 1) + ' ', 60s, "", false},
      // Closed when its time is up.
      {"nothing", "", 300ms, "", false},
      {"a notice without its line end", small.substr(0, small.size() - 1), 300ms, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto instance = run({.notice_time = c.notice_time, .notice_bytes = static_cast<qint64>(bytes)});
    ASSERT_NE(instance, nullptr);
    bool noticed = false;
    instance->set_notice([&](const QStringList&, const QString&) { noticed = true; });
    Peer peer(instance->socket_path());
    ASSERT_TRUE(peer.connected());
    peer.send(c.sent);
    ASSERT_TRUE(testing::spin_until([&] { return peer.closed(); }, 10s)) << "still open";
    EXPECT_EQ(peer.answer_once_closed(), c.answer);
    EXPECT_EQ(noticed, c.noticed);
  }
}

// Connections beyond the limit are closed at once; one that ends makes room for a launch.
TEST_F(SingleInstanceTest, ItHoldsABoundedNumberOfConnections) {
  auto instance = run({.connections = 3, .notice_time = 60s});
  ASSERT_NE(instance, nullptr);
  std::vector<std::unique_ptr<Peer>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Peer>(instance->socket_path()));
  Peer extra(instance->socket_path());
  ASSERT_TRUE(extra.connected());
  EXPECT_TRUE(testing::spin_until([&] { return extra.closed(); }, 10s)) << "a fourth connection is held";
  for (auto& peer : held) EXPECT_FALSE(peer->closed());
  held.pop_back();
  EXPECT_TRUE(later_launch_noticed(*instance));
}

// Accepting fails while the process has no descriptor free: the instance waits for one and
// goes on serving at its socket.
TEST_F(SingleInstanceTest, ItKeepsServingWhenDescriptorsRunOut) {
  auto instance = run({.notice_time = 300ms, .accept_pause = 50ms});
  ASSERT_NE(instance, nullptr);
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 6; ++i) {
    peers.push_back(std::make_unique<Peer>(instance->socket_path()));
    ASSERT_TRUE(peers.back()->connected());
  }
  {
    // Room for one or two accepted connections at a time.
    DescriptorLimit limit(static_cast<rlim_t>(lowest_free_descriptor() + 2));
    EXPECT_TRUE(testing::spin_until(
        [&] { return std::ranges::all_of(peers, [](auto& peer) { return peer->closed(); }); }, 20s))
        << "connections left open";
  }
  EXPECT_TRUE(QFileInfo::exists(instance->socket_path()));
  EXPECT_TRUE(later_launch_noticed(*instance));
}

}  // namespace
}  // namespace velloran
