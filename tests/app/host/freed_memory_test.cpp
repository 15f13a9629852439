// Secrets left in freed heap memory, found the way an attacker with a memory dump would find them:
// this binary replaces the global operator new and delete, every form of them (and so every block
// of std::allocator), and looks into each block freed while a watch is on for the bytes of a
// password, the private key or the seed before the block goes back to the heap. The calls go the
// program's whole way: a Dispatcher with a stand-in window plugin, the program's operations table,
// a real Api and Wallet, and a vault file in a temporary working folder.
//
// A secret counts as found when a freed block holds any run of 16 of its bytes (12 for a shorter
// secret), so that a partial copy left by a growing buffer is found, and so is a moved-from short
// string, which keeps all but the first character of what it held. The seed is known only once
// create has answered, so blocks freed during a call are held back until the call has been
// answered, then searched for every secret known by then and released.
#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "app/host/dispatcher.h"
#include "app/plugin/text.h"
#include "app/shell/operations.h"
#include "bridge/api.h"
#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

// The stand-in plugin's pending answer: it records how the call was settled.
struct amber_reply {
  bool resolved = false;
  bool rejected = false;
  bool too_long = false;
  std::size_t size = 0;
  std::array<char, 4096> text{};
};

namespace {

struct Secret {
  std::array<char, 32> name{};
  std::array<char, 128> bytes{};
  std::size_t size = 0;
};

// Everything the replaced operators touch lives here, in static storage, so that watching makes no
// allocation of its own; constinit, because the operators run before any dynamic initialisation.
struct Watch {
  static constexpr std::size_t MAX_SECRETS = 4;
  static constexpr std::size_t MAX_HELD = 1 << 16;
  std::atomic<bool> on{false};
  std::array<Secret, MAX_SECRETS> secrets{};
  std::size_t secret_count = 0;
  std::array<void*, MAX_HELD> held{};
  std::size_t held_count = 0;
  const char* step = "";
  std::size_t blocks_searched = 0;
  std::size_t hits = 0;
  std::array<char, 1024> report{};
  std::size_t report_size = 0;
};

constinit Watch watch;

std::size_t fragment_size(const Secret& secret) { return secret.size > 16 ? 16 : secret.size - 1; }

void note_hit(const Secret& secret, std::size_t block_size) {
  ++watch.hits;
  if (watch.report_size >= watch.report.size() - 1) return;
  const int n =
      std::snprintf(watch.report.data() + watch.report_size, watch.report.size() - watch.report_size,
                    "%s: a freed block of %zu bytes holds the %s\n", watch.step, block_size, secret.name.data());
  if (n > 0) watch.report_size = std::min(watch.report.size() - 1, watch.report_size + static_cast<std::size_t>(n));
}

void search(void* block) {
  const std::size_t size = malloc_usable_size(block);
  ++watch.blocks_searched;
  for (std::size_t s = 0; s < watch.secret_count; ++s) {
    const Secret& secret = watch.secrets[s];
    const std::size_t length = fragment_size(secret);
    for (std::size_t from = 0; from + length <= secret.size; ++from) {
      if (memmem(block, size, secret.bytes.data() + from, length) != nullptr) {
        note_hit(secret, size);
        break;
      }
    }
  }
}

// Searches and releases the blocks held back so far.
void release_held() {
  for (std::size_t i = 0; i < watch.held_count; ++i) {
    search(watch.held[i]);
    std::free(watch.held[i]);
  }
  watch.held_count = 0;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  if (watch.on.load(std::memory_order_relaxed)) {
    if (watch.held_count < watch.held.size()) {
      watch.held[watch.held_count++] = block;
      return;
    }
    search(block);
  }
  std::free(block);
}

void* allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* allocate(std::size_t size, std::align_val_t alignment) noexcept {
  void* block = nullptr;
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  return posix_memalign(&block, align, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

template <class... Alignment>
void* allocate_or_throw(std::size_t size, Alignment... alignment) {
  void* block = allocate(size, alignment...);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void watch_for(const char* name, std::string_view bytes) {
  ASSERT_LT(watch.secret_count, watch.secrets.size());
  ASSERT_LE(bytes.size(), watch.secrets.front().bytes.size());
  ASSERT_GE(bytes.size(), 2u);
  Secret& secret = watch.secrets[watch.secret_count++];
  std::snprintf(secret.name.data(), secret.name.size(), "%s", name);
  std::memcpy(secret.bytes.data(), bytes.data(), bytes.size());
  secret.size = bytes.size();
}

void forget_secrets() {
  for (Secret& secret : watch.secrets) OPENSSL_cleanse(&secret, sizeof secret);
  watch.secret_count = 0;
}

}  // namespace

// clang-format off
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_or_throw(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_or_throw(size, alignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocate(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocate(size, alignment); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
// clang-format on

namespace amberlocker {
namespace {

void resolve(amber_reply* reply, amber_text result) {
  reply->resolved = true;
  reply->too_long = result.size > reply->text.size();
  reply->size = std::min(result.size, reply->text.size());
  std::memcpy(reply->text.data(), result.data, reply->size);
}

void reject(amber_reply* reply, amber_text message) {
  reply->rejected = true;
  reply->size = std::min(message.size, reply->text.size());
  std::memcpy(reply->text.data(), message.data, reply->size);
}

const amber_window_plugin& stand_in_plugin() {
  static const amber_window_plugin plugin = [] {
    amber_window_plugin table{};
    table.abi_version = AMBER_WINDOW_ABI_VERSION;
    table.description = "stand-in";
    table.resolve = &resolve;
    table.reject = &reject;
    return table;
  }();
  return plugin;
}

std::string_view text_of_reply(const amber_reply& reply) { return {reply.text.data(), reply.size}; }

// The text of member `name` in a JSON answer as the operations table writes it (no escapes).
std::string_view member_text(std::string_view answer, std::string_view name) {
  std::array<char, 40> key{};
  const int n = std::snprintf(key.data(), key.size(), "\"%.*s\"", static_cast<int>(name.size()), name.data());
  if (n <= 0) return {};
  std::size_t at = answer.find(std::string_view(key.data(), static_cast<std::size_t>(n)));
  if (at == std::string_view::npos) return {};
  at = answer.find('"', answer.find(':', at) + 1);
  const std::size_t end = answer.find('"', at + 1);
  if (at == std::string_view::npos || end == std::string_view::npos) return {};
  return answer.substr(at + 1, end - at - 1);
}

// One call from the page, `operation` with the single text argument `argument`, made through the
// dispatcher's window configuration as the plugin makes it; answered at once.
void call(const Dispatcher& dispatcher, const char* operation, std::string_view argument, amber_reply& reply) {
  std::array<char, 256> arguments{};
  const int n = std::snprintf(arguments.data(), arguments.size(), "[\"%.*s\"]", static_cast<int>(argument.size()),
                              argument.data());
  ASSERT_GT(n, 0);
  reply = amber_reply{};
  const amber_window_config& config = dispatcher.config();
  config.on_call(config.host, text_of(operation), {arguments.data(), static_cast<std::size_t>(n)}, &reply);
  OPENSSL_cleanse(arguments.data(), arguments.size());
}

// Each password goes through unlock before a vault exists, create, unlock of the vault made, and
// the end of every object that held the secrets.
void run_session(std::string_view password) {
  testing::TempDir dir;
  testing::WorkingDirectory cwd(dir.path());
  const WindowSettings settings;
  std::optional<Wallet> wallet;
  wallet.emplace();
  std::optional<Api> api;
  api.emplace(*wallet, [](std::string_view) {});
  std::optional<std::vector<Operation>> operations = api_operations(*api);
  std::optional<Dispatcher> dispatcher;
  dispatcher.emplace(stand_in_plugin(), settings, *operations);
  static amber_reply reply;

  watch_for("password", password);
  watch.hits = 0;
  watch.report_size = 0;
  watch.on = true;

  watch.step = "unlock without a vault";
  call(*dispatcher, "unlock", password, reply);
  release_held();
  const bool refused = reply.resolved && text_of_reply(reply).find("\"ok\":false") != std::string_view::npos;

  watch.step = "create";
  call(*dispatcher, "create", password, reply);
  const std::string_view seed = member_text(text_of_reply(reply), "seed");
  const bool created = reply.resolved && !reply.too_long && seed.size() == 88;
  if (created) watch_for("seed", seed);
  OPENSSL_cleanse(&reply, sizeof reply);  // the page's copy of the answer is dropped
  using Json = std::remove_cvref_t<decltype(wallet->data)>;
  const auto& private_key = wallet->data.at("keys").at("private_key").get_ref<const typename Json::string_t&>();
  watch_for("private key", {private_key.data(), private_key.size()});
  release_held();

  watch.step = "unlock";
  call(*dispatcher, "unlock", password, reply);
  release_held();
  const bool unlocked = reply.resolved && text_of_reply(reply).find("\"ok\":true") != std::string_view::npos;

  watch.step = "the end of the dispatcher, the operations, the Api and the Wallet";
  dispatcher.reset();
  operations.reset();
  api.reset();
  wallet.reset();
  release_held();

  watch.on = false;
  forget_secrets();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(created);
  EXPECT_TRUE(unlocked);
  EXPECT_GT(watch.blocks_searched, 0u);
  EXPECT_EQ(watch.hits, 0u) << std::string_view(watch.report.data(), watch.report_size);
}

TEST(FreedMemory, HoldsNoPasswordPrivateKeyOrSeedAfterUnlockAndCreate) {
  struct Case {
    const char* what;
    const char* password;
  };
  const Case cases[] = {
      {"a password short enough for a string's inline buffer", "Xsecret-pw-12"},
      {"a 40-character password", "Ysecret-password-forty-characters-long!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_session(c.password);
  }
}

}  // namespace
}  // namespace amberlocker
