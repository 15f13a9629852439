// The real window under a private Xvfb display, with the program's page and the real operations
// (Wallet, Api and the bridge's table) working in a fresh folder: a hostile page cannot crash the
// host, leave a call unanswered or make it write anything; and a whole session leaves the password,
// the private key and the seed nowhere but sealed in vault.dat.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/console.h"
#include "app/shell/operations.h"
#include "app/shell/program.h"
#include "app/shell/version.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "page/html.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb_display.h"
#include "vault/sealing.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::IsEmpty;
using testing::TempDir;

// Each test opens a real window, evaluates scripts inside its page and compares the JSON that
// comes back. The fixture keeps the wallet, the operations and the window over one folder;
// run_calls() fires a whole table of calls together and returns only the rows that went wrong, so
// an empty array is success. The two table tests then ask for statistics once more and list the
// folder. The last test wraps a session in CapturedOutput, decrypts the vault to learn the secrets
// and searches for them. GoogleTest owns the display environment registered here and sets it up
// before the first test.
const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

using testing::names_in;

// The program's page and operations, working in a fresh folder of their own.
class RealBridgeTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with its own folder and
  // with the mining state reset; the checks for zero hashes rely on that reset.
  RealBridgeTest() : in_work_(work_.path()) { reset_mining(); }

  // Called by each test rather than by the constructor, because the session test has to redirect
  // the output descriptors before the window exists.
  void open_window() {
    WindowSettings settings = program_window_settings(make_html(VERSION));
    window_ =
        std::make_unique<testing::TestWindow>(testing::load_test_plugin(), std::move(settings), api_operations(api_));
    // The scripts use the page's amberlocker object, so nothing may be evaluated before the page
    // has loaded.
    window_->wait_loaded();
  }

  // `script` is written as the body of an async function: it may await, and it must return the
  // value to compare. Text that is not JSON makes json::parse throw, which fails the test.
  json eval(const std::string& script) { return json::parse(window_->evaluate(script)); }

  // Runs `table`, a script expression for an array of [label, call, expected] rows (call: a
  // function that makes the call; expected: "resolved", or a part of the rejection's message),
  // with all calls outstanding at once. Answers the rows whose promise did not settle exactly once
  // as expected, and keeps the answers and rejection messages in window.answers.
  json run_calls(const std::string& table) {
    // Dumping the token as JSON yields a quoted script literal. `token` and `post` are declared
    // ahead of the table, so that its rows can use them to send hand-made messages past the page's
    // own functions. A call that throws at once is recorded as "threw", which matches neither
    // expectation and is therefore always reported. A call that is never answered keeps
    // Promise.all, and with it the script, from finishing. The answers hang on `window` because
    // the constants are gone when a later eval() looks at them.
    return eval("const token = " + json(window_->bridge_token()).dump() + R"JS(;
      const post = (message) => window.webkit.messageHandlers.amberlocker.postMessage(message);
      const rows = )JS" +
                table + R"JS(;
      const settled = rows.map(() => 0);
      const outcomes = rows.map(() => "pending");
      window.answers = rows.map(() => null);
      await Promise.all(rows.map(([label, call], i) => new Promise((done) => {
        const settle = (outcome, value) => {
          settled[i] += 1;
          outcomes[i] = outcome;
          window.answers[i] = value;
          done();
        };
        let promise;
        try {
          promise = call();
        } catch (e) {
          settle("threw", String(e));
          return;
        }
        Promise.resolve(promise).then((v) => settle("resolved", v), (e) => settle("rejected", String(e && e.message)));
      })));
      // Anything that would settle a second time has had its turn by now.
      await new Promise((r) => setTimeout(r, 50));
      const as_expected = (expected, i) => expected === "resolved"
          ? outcomes[i] === "resolved"
          : outcomes[i] === "rejected" && window.answers[i].includes(expected);
      return rows.flatMap(([label, call, expected], i) => settled[i] === 1 && as_expected(expected, i)
          ? [] : [[label, settled[i], outcomes[i], String(window.answers[i]).slice(0, 200)]]);)JS");
  }

  // A good call, answered as usual.
  void expect_still_answering() {
    // ordered_json compares objects in key order, so the page has to answer with hashes before
    // hps. Both are zero because no test that calls this has started mining.
    EXPECT_EQ(eval("return await amberlocker.get_mining_stats();"), json::parse(R"({"hashes": 0, "hps": 0})"));
    // An answer alone would not show that the page had been lost and brought back in between, so
    // the terminations are checked as well.
    EXPECT_EQ(window_->facts().page_terminations, 0u);
  }

  // The order of these members matters, since they are destroyed from the last to the first: the
  // window goes before the operations it calls, and the folder goes after everything that works in
  // it.
  TempDir work_;
  testing::WorkingDirectory in_work_;
  Wallet wallet_;
  Api api_{wallet_, print_line};
  std::unique_ptr<testing::TestWindow> window_;
};

// Rows that call amberlocker.* pass through the page's own functions, while rows that use post()
// forge the message itself. The wrong token has the length of the real one, so a check of the
// length alone would not refuse it.
TEST_F(RealBridgeTest, HostileCallsAreRefusedOnceEachAndWriteNothing) {
  open_window();
  // `big` is 10 << 20, that is 10,485,760 characters. The unlock row has to stay last, because its
  // answer is looked up by position below; it is a well-formed call, so it resolves with a refusal
  // in its value instead of being rejected.
  const json wrong = run_calls(R"JS((() => {
    const big = "x".repeat(10 << 20);
    return [
      ["create_without_arguments", () => amberlocker.create(), "takes 1 argument, got 0"],
      ["create_with_two", () => amberlocker.create("password1", "password2"), "takes 1 argument, got 2"],
      ["create_with_number", () => amberlocker.create(12345678), "argument 1 of \"create\" is not text"],
      ["create_with_null", () => amberlocker.create(null), "is not text"],
      ["create_with_undefined", () => amberlocker.create(undefined), "is not text"],
      ["create_with_array", () => amberlocker.create(["password1"]), "is not text"],
      ["create_with_object", () => amberlocker.create({ toString: () => "password1" }), "is not text"],
      ["create_with_bigint", () => amberlocker.create(1n), "cannot be sent"],
      ["unlock_with_boolean", () => amberlocker.unlock(true), "argument 1 of \"unlock\" is not text"],
      ["send_with_two", () => amberlocker.send("ETH", "0xabc"), "takes 3 arguments, got 2"],
      ["send_with_four", () => amberlocker.send("ETH", "0xabc", "1", "2"), "takes 3 arguments, got 4"],
      ["send_with_number_amount", () => amberlocker.send("ETH", "0xabc", 1), "argument 3 of \"send\" is not text"],
      ["stop_mining_with_one", () => amberlocker.stop_mining("x"), "takes 0 arguments, got 1"],
      ["start_mining_without_address", () => amberlocker.start_mining(), "takes 1 argument, got 0"],
      ["no_token", () => post({ n: "create", a: '["password1"]' }), "bridge call refused"],
      ["wrong_token", () => post({ t: "0".repeat(token.length), n: "create", a: '["password1"]' }), "bridge call refused"],
      ["token_as_number", () => post({ t: 7, n: "create", a: '["password1"]' }), "bridge call refused"],
      ["huge_token", () => post({ t: big, n: "create", a: '["password1"]' }), "bridge call refused"],
      ["message_is_text", () => post("create"), "bridge call refused"],
      ["message_is_number", () => post(42), "bridge call refused"],
      ["message_is_null", () => post(null), "bridge call refused"],
      ["message_is_array", () => post([token, "create", '["password1"]']), "bridge call refused"],
      ["name_missing", () => post({ t: token, a: '["password1"]' }), "bridge call refused"],
      ["name_is_number", () => post({ t: token, n: 1, a: "[]" }), "bridge call refused"],
      ["unknown_operation", () => post({ t: token, n: "delete_vault", a: "[]" }), "unknown operation"],
      ["prototype_as_name", () => post({ t: token, n: "__proto__", a: "[]" }), "unknown operation"],
      ["constructor_as_name", () => post({ t: token, n: "constructor", a: "[]" }), "unknown operation"],
      ["huge_name", () => post({ t: token, n: big, a: "[]" }), "unknown operation"],
      ["arguments_missing", () => post({ t: token, n: "create" }), "bridge call refused"],
      ["arguments_not_text", () => post({ t: token, n: "create", a: ["password1"] }), "bridge call refused"],
      ["arguments_malformed", () => post({ t: token, n: "create", a: '["password1"' }), "malformed arguments"],
      ["arguments_nested_deep", () => post({ t: token, n: "create", a: "[".repeat(1e5) + "]".repeat(1e5) }), "nesting too deep"],
      ["arguments_huge_junk", () => post({ t: token, n: "create", a: "[" + big }), "malformed arguments"],
      ["arguments_not_all_text", () => post({ t: token, n: "send", a: '["ETH", 1, {}]' }), "argument 2 of \"send\" is not text"],
      ["unlock_with_10_mib_password", () => amberlocker.unlock(big), "resolved"],
    ];
  })())JS");
  // Comparing with an empty array, rather than checking the size, makes a failure print the
  // offending rows.
  EXPECT_EQ(wrong, json::array()) << "rows [label, times settled, outcome, answer] not settled once as expected";
  // No vault has been created in this test, and unlock still answers as it does for a wrong
  // password.
  EXPECT_EQ(eval("return answers[answers.length - 1];"), json::parse(R"({"ok": false, "error": "Invalid password"})"));
  expect_still_answering();
  EXPECT_THAT(names_in(work_.path()), IsEmpty()) << "a refused call wrote to the working folder";
}

// The remainder of i by 4 picks the kind of call, giving 2,500 of each, interleaved. Row 5 is a
// send with the amount "5", and row 7 is a create without its argument. Answers that were swapped
// between neighbours would therefore have the wrong shape.
TEST_F(RealBridgeTest, TenThousandCallsInABurstEachSettleOnce) {
  open_window();
  const json wrong = run_calls(R"JS(Array.from({ length: 10000 }, (_, i) => {
    switch (i % 4) {
      case 0: return ["stats_" + i, () => amberlocker.get_mining_stats(), "resolved"];
      case 1: return ["send_" + i, () => amberlocker.send("ETH", "0xabc", String(i)), "resolved"];
      case 2: return ["unknown_" + i, () => post({ t: token, n: "nothing_" + i, a: "[]" }), "unknown operation"];
      default: return ["wrong_count_" + i, () => amberlocker.create(), "takes 1 argument, got 0"];
    }
  }))JS");
  // Up to 10,000 rows could be wrong, so only the first 2,000 characters are printed.
  EXPECT_EQ(wrong.size(), 0u) << wrong.dump().substr(0, 2000);
  // The answers belong to their own calls: statistics as such, and a fresh transaction per send.
  EXPECT_EQ(eval(R"JS(
    const sends = answers.filter((a, i) => i % 4 === 1);
    return {
      stats: answers.every((a, i) => i % 4 !== 0 || (a.hashes === 0 && a.hps === 0 && !("tx" in a))),
      sends: sends.length,
      shaped: sends.every((a) => a.ok === true && /^0x[0-9a-f]{64}$/.test(a.tx)),
      distinct: new Set(sends.map((a) => a.tx)).size,
    };)JS"),
            json::parse(R"({"stats": true, "sends": 2500, "shaped": true, "distinct": 2500})"));
  expect_still_answering();
  EXPECT_THAT(names_in(work_.path()), IsEmpty());
}

// Unlike the oversized unlock in the table above, this one meets an existing vault.
TEST_F(RealBridgeTest, TenMebibytePasswordDoesNotOpenOrChangeTheVault) {
  open_window();
  const json created = eval("return await amberlocker.create('the right password');");
  // The steps below need the vault and its address, so the test stops here if there are none.
  ASSERT_EQ(created["ok"], true);
  const std::string vault = testing::read_file(work_.path() / "vault.dat");
  EXPECT_EQ(eval("return await amberlocker.unlock('x'.repeat(10 << 20));"),
            json::parse(R"({"ok": false, "error": "Invalid password"})"));
  // The file must be the same byte for byte: a failed unlock may not seal it again, even with
  // equal contents.
  EXPECT_EQ(testing::read_file(work_.path() / "vault.dat"), vault);
  // The right password still opens the vault and yields the address that create reported.
  EXPECT_EQ(eval("return await amberlocker.unlock('the right password');"),
            json({{"ok", true}, {"address", created["address"]}}));
  // The exact list also rules out temporary files left beside the vault.
  EXPECT_EQ(names_in(work_.path()), std::vector<std::string>{"vault.dat"});
}

// Points standard output and standard error (the descriptors, so child processes started meanwhile
// write there too) at files for the length of a scope.
class CapturedOutput {
 public:
  // `folder` must exist and outlive this object, since out() and err() read the files from it
  // later.
  explicit CapturedOutput(const fs::path& folder) : out_(folder / "stdout"), err_(folder / "stderr") {
    redirect(STDOUT_FILENO, out_, saved_out_);
    redirect(STDERR_FILENO, err_, saved_err_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput() { restore(); }

  // May be called more than once: a descriptor that has been put back is marked with -1 and
  // skipped, so the destructor does nothing after an explicit call.
  void restore() {
    // Text still in the stdio buffers belongs to the captured scope, so it has to reach the files
    // before the descriptors change back.
    std::fflush(stdout);
    std::fflush(stderr);
    for (auto [fd, saved] : {std::pair{STDOUT_FILENO, &saved_out_}, std::pair{STDERR_FILENO, &saved_err_}}) {
      if (*saved < 0) continue;
      ::dup2(*saved, fd);
      ::close(*saved);
      *saved = -1;
    }
  }
  // Complete only after restore(), which flushes what is still buffered.
  std::string out() const { return testing::read_file(out_); }
  std::string err() const { return testing::read_file(err_); }

 private:
  static void redirect(int fd, const fs::path& file, int& saved) {
    // Whatever was printed earlier goes to the old target first; otherwise it would turn up in the
    // captured file.
    std::fflush(nullptr);
    saved = ::dup(fd);
    // Close-on-exec applies to this descriptor alone. The copy that dup2 makes does not inherit
    // the flag, so child processes do get the redirected output.
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || target < 0 || ::dup2(target, fd) < 0) throw std::runtime_error("cannot capture " + file.string());
    ::close(target);
  }
  fs::path out_, err_;
  // -1 means that nothing is saved and there is nothing to put back.
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// Regular files under `root` changed since `since`, outside `skipped`, that hold one of `secrets`.
// Folders and files that vanish or cannot be read meanwhile (other tests share the folder) are
// passed over one by one; symbolic links are not followed.
std::vector<std::string> files_holding(const fs::path& root, fs::file_time_type since, const fs::path& skipped,
                                       const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  // A stack of folders still to visit takes the place of recursion, so a folder that cannot be
  // opened ends its own listing and not the whole walk.
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = folders.back();
    folders.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // Kept apart from `ec`: an error about one entry must not stop the loop over the rest of its
      // folder.
      std::error_code entry_ec;
      const fs::file_status status = it->symlink_status(entry_ec);
      // Paths are compared as spelled, so `skipped` has to be written the way the walk builds it,
      // starting from `root`.
      if (entry_ec || it->path() == skipped) continue;
      if (fs::is_directory(status)) {
        folders.push_back(it->path());
        continue;
      }
      // On an error last_write_time returns the smallest time, which is before `since`, so the
      // entry is passed over either way.
      if (!fs::is_regular_file(status) || it->last_write_time(entry_ec) < since || entry_ec) continue;
      // Files above 64 MiB (67,108,864 bytes) are not searched.
      if (it->file_size(entry_ec) > (64u << 20) || entry_ec) continue;
      std::string content;
      try {
        content = testing::read_file(it->path());
      } catch (const std::runtime_error&) {
        continue;
      }
      for (const std::string& secret : secrets) {
        // A file is listed once for each secret it holds, so one with two secrets appears twice.
        if (content.find(secret) != std::string::npos) found.push_back(it->path().string());
      }
    }
  }
  return found;
}

// An empty `secret` would be found in every text, so callers must pass real ones.
bool holds(const std::string& text, const std::string& secret) { return text.find(secret) != std::string::npos; }

TEST_F(RealBridgeTest, AWholeSessionLeavesNoSecretInOutputOrFiles) {
  std::random_device random;
  // Random numbers make the password unique to this run, so that files left by another run cannot
  // match it.
  const std::string password = "Amber-" + std::to_string(random()) + "-" + std::to_string(random());
  // Separate from the working folder, whose listing must show vault.dat alone at the end.
  const TempDir captured_in;
  // File times can come from a coarser clock than now(), so the two seconds keep files written
  // right at the start from looking older than the test.
  const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(2);
  // Redirected before the window opens, so that output from its start is captured too.
  CapturedOutput output(captured_in.path());

  open_window();
  const std::string session = R"JS(
    const password = )JS" + json(password).dump() +
                              R"JS(;
    const created = await amberlocker.create(password);
    const wrong = await amberlocker.unlock(password + "x");
    const unlocked = await amberlocker.unlock(password);
    const started = await amberlocker.start_mining(unlocked.address);
    const mining = await amberlocker.get_mining_stats();
    const stopped = await amberlocker.stop_mining();
    const idle = await amberlocker.get_mining_stats();
    const sent = await amberlocker.send("ETH", "0x1234567890abcdef1234567890abcdef12345678", "1.5");
    let again;
    try { await amberlocker.create(password); again = "created"; } catch (e) { again = e.message; }
    return { created, wrong, unlocked, started, mining, stopped, idle, sent: sent.ok, again };)JS";
  const json answers = eval(session);
  // The window is destroyed while the capture still runs, so anything printed on the way down is
  // searched as well. Restoring before the checks sends their failure messages to the real output.
  window_.reset();
  output.restore();

  ASSERT_EQ(answers["created"]["ok"], true);
  const std::string address = answers["created"]["address"];
  EXPECT_EQ(answers["wrong"], json::parse(R"({"ok": false, "error": "Invalid password"})"));
  EXPECT_EQ(answers["unlocked"], json({{"ok", true}, {"address", address}}));
  EXPECT_EQ(answers["mining"]["hps"], 1500000);
  EXPECT_EQ(answers["idle"]["hps"], 0);
  EXPECT_EQ(answers["sent"], true);
  // The second create with the same password is rejected, and its message was caught by the
  // script.
  EXPECT_EQ(answers["again"], "a wallet already exists in vault.dat");

  // The keys as sealed in the vault file.
  const std::string vault = testing::read_file(work_.path() / "vault.dat");
  // The vault is opened here without the bridge, which gives the private key, a value that the
  // script's result does not offer.
  const json record = decrypt_data(testing::bytes(vault), password);
  const std::string private_key = record["keys"]["private_key"];
  const std::string seed = record["keys"]["seed"];
  // The address and the seed must agree with what the page was told; otherwise the searches below
  // would look for the secrets of some other wallet and find nothing.
  ASSERT_EQ(record["keys"]["address"], address);
  ASSERT_EQ(answers["created"]["seed"], seed);
  const std::vector<std::string> secrets = {password, private_key, seed};

  const std::string out = output.out();
  const std::string err = output.err();
  // Guards the checks that follow: an empty capture would hold no secrets either, and they would
  // pass without having looked at anything.
  EXPECT_TRUE(holds(out, "[MINER] Starting mining to " + address + "\n")) << "standard output was not captured";
  for (const auto& [what, secret] : {std::pair{"the password", &password}, std::pair{"the private key", &private_key},
                                     std::pair{"the seed", &seed}}) {
    EXPECT_FALSE(holds(out, *secret)) << "standard output holds " << what;
    EXPECT_FALSE(holds(err, *secret)) << "standard error holds " << what;
    EXPECT_FALSE(holds(vault, *secret)) << "vault.dat holds " << what << " in the clear";
  }
  EXPECT_EQ(names_in(work_.path()), std::vector<std::string>{"vault.dat"});
  // The captured output lies in the skipped folder and has been searched above.
  EXPECT_THAT(files_holding(fs::temp_directory_path(), started, captured_in.path(), secrets), IsEmpty());
}

}  // namespace
}  // namespace amberlocker
