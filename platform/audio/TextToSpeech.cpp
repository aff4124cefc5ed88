/*
 * Turns queued text into clips on one worker thread and posts them to the player's external
 * voices. The worker first probes the program, then takes jobs one at a time: the text goes
 * through a pipe to a child process, which writes a temporary WAV file that is decoded and posted.
 * The mutex guards the queue, the generation and the busy and quit flags. A job carries the
 * generation it was queued under, and a mismatch makes it stale.
 */
#include "platform/audio/TextToSpeech.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFile.h"
#include "platform/core/Player.h"

extern char** environ;

namespace engine::android {

namespace {

// Runs argv[0] (looked up on PATH) with stdin fed from `input`, stdout and stderr discarded.
// Returns the exit status, or -1 when it could not run or was ended because `cancelled` turned
// true. Only this thread signals and reaps the child, so a reused process id is never hit.
int RunProgram(const std::vector<std::string>& args, const std::string& input,
               const std::function<bool()>& cancelled) {
  int fds[2];
  // Close-on-exec keeps the child from inheriting the write end, which would stop it from ever
  // seeing end of input. The dup2 below gives it a stdin without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return -1;
  }
  const char* p = input.data();
  std::size_t left = input.size();
  // A pipe may accept only part of the text per write, so the loop advances by what was taken.
  // Closing the write end afterwards tells the child that the text is complete.
  while (left > 0) {
    ssize_t n = ::write(fds[1], p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program closed its input (EPIPE; SIGPIPE is blocked on this thread)
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  int status = 0;
  bool killed = false;
  for (;;) {
    // Polling every 5 ms instead of blocking leaves room to check `cancelled`. After a kill the
    // loop goes on until the child is reaped, so no zombie remains.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (!killed && cancelled()) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    ::usleep(5000);
  }
  if (!killed && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

struct TextToSpeech::Shared {
  std::string program;
  std::shared_ptr<ExternalVoices> voices;
  int owner = 0;
  std::filesystem::path tempDir;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::uint64_t, std::string>> queue;  // (generation, text)
  std::uint64_t generation = 0;  // bumped by stop / flush: older jobs are dropped
  bool busy = false;
  bool quit = false;
  std::atomic<bool> ready{false};
  std::thread worker;

  void Run(OnInitListener onInit) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    // With SIGPIPE blocked, writing to a child that has already exited fails with EPIPE instead of
    // ending the whole process.
    pthread_sigmask(SIG_BLOCK, &block, nullptr);

    const bool ok = RunProgram({program, "--version"}, "", [&] {
      std::lock_guard lock(mutex);
      return quit;
    }) == 0;
    // Set before the listener runs, so a speak() made in response to SUCCESS is accepted.
    ready = ok;
    if (onInit) onInit(ok ? SUCCESS : ERROR);
    if (!ok) return;

    for (;;) {
      std::pair<std::uint64_t, std::string> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return quit || !queue.empty(); });
        if (quit) return;
        job = std::move(queue.front());
        queue.pop_front();
        // Set under the same lock as the pop, so isSpeaking() finds the job either queued or busy,
        // with no gap between.
        busy = true;
      }
      Synthesise(job.first, job.second);
      std::lock_guard lock(mutex);
      busy = false;
    }
  }

  void Synthesise(std::uint64_t gen, const std::string& text) {
    std::string pattern = (tempDir / "tarvel-tts-XXXXXX.wav").string();
    // The 4 is the length of ".wav", which must follow the XXXXXX. The call creates the file to
    // reserve a unique name; the program then writes to it by path.
    int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return;
    ::close(fd);
    const int rc = RunProgram({program, "-b", "1", "-w", pattern, "--stdin"}, text, [&] {
      std::lock_guard lock(mutex);
      return quit || gen != generation;
    });
    std::shared_ptr<AudioClip> clip;
    if (rc == 0) clip = LoadWavFile(pattern);
    std::error_code ec;
    std::filesystem::remove(pattern, ec);
    // The generation is checked again under the lock because a cancel may arrive during decoding.
    // Cancel() bumps it under this mutex before dropping voices, so a stale clip is either not
    // posted or posted early enough to be dropped.
    std::lock_guard lock(mutex);
    if (clip && gen == generation && !quit) voices->Post(owner, std::move(clip), 1.0f);
  }

  void Cancel() {
    {
      std::lock_guard lock(mutex);
      // Makes the running job stale as well: its next poll in RunProgram sees the mismatch and
      // kills the child.
      ++generation;
      queue.clear();
    }
    voices->Cancel(owner);
  }
};

TextToSpeech::TextToSpeech(OnInitListener onInit) : shared_(std::make_shared<Shared>()) {
  Player& player = Player::Current();
  AudioSystem& audio = AudioSystem::Of(player);
  shared_->program = player.setting("tts_program", "espeak-ng");
  shared_->voices = audio.externalVoices();
  shared_->owner = audio.NewVoiceOwner();
  shared_->tempDir = std::filesystem::temp_directory_path();
  // The thread holds a plain pointer to Shared, which stays valid because shutdown() joins the
  // worker before releasing it.
  shared_->worker = std::thread([s = shared_.get(), cb = std::move(onInit)]() mutable { s->Run(std::move(cb)); });
}

TextToSpeech::~TextToSpeech() { shutdown(); }

int TextToSpeech::speak(const std::string& text, int queueMode, const void*, const std::string&) {
  if (!shared_ || !shared_->ready) return ERROR;
  // Must come before the lock below, since Cancel() takes the same non-recursive mutex.
  if (queueMode == QUEUE_FLUSH) shared_->Cancel();
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->quit) return ERROR;
    // Stamped after any flush: if that moved the generation from 4 to 5, the running job stamped 4
    // is dropped and this one, stamped 5, is kept.
    shared_->queue.emplace_back(shared_->generation, text);
  }
  shared_->wake.notify_one();
  return SUCCESS;
}

int TextToSpeech::stop() {
  if (!shared_) return ERROR;
  shared_->Cancel();
  return SUCCESS;
}

bool TextToSpeech::isSpeaking() const {
  if (!shared_) return false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->busy || !shared_->queue.empty()) return true;
  }
  Player* player = Player::CurrentOrNull();
  return player && shared_->voices->IsPlaying(shared_->owner, AudioSystem::Of(*player).AudioTime());
}

void TextToSpeech::shutdown() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
    shared_->queue.clear();
    ++shared_->generation;
  }
  shared_->wake.notify_all();
  // Joining before the voices are cancelled ensures the worker cannot post another clip
  // afterwards. A second shutdown() returns early because shared_ is then null.
  if (shared_->worker.joinable()) shared_->worker.join();
  shared_->voices->Cancel(shared_->owner);
  shared_.reset();
}

}  // namespace engine::android
