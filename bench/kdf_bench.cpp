// The key derivation of every passphrase blob (derive_key: Argon2id through the reference library,
// m = 19456 KiB, t = 2, p = 1, then SHA-256) beside libsodium's crypto_pwhash computing the same
// hash with the same parameters. Both halves of each round derive from the same passphrase and salt
// and must give the same key. ratio_libsodium below 1 means the program's derivation is faster.

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "support/paired.h"
#include "vault/crypto.h"

namespace tarnwick {
namespace {

using bench::Operation;
using bench::PairedRun;

void BM_DeriveKey(benchmark::State& state) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium could not be initialised");
    return;
  }
  constexpr std::string_view passphrase = "correct horse battery staple";
  Salt salt{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0x30 + i);
  Key ours{};
  Key peer{};

  PairedRun<2> run(state, {"derive_key", "libsodium"});
  const std::array<Operation, 2> operations{
      [&] {
        auto derived = derive_key(passphrase, salt);
        if (!derived) return false;
        ours = derived->key;
        return true;
      },
      [&] {
        std::uint8_t raw[kArgon2OutputSize];
        if (crypto_pwhash(raw, sizeof raw, passphrase.data(), passphrase.size(), salt.data(),
                          kArgon2Passes, std::size_t{kArgon2MemoryKiB} * 1024,
                          crypto_pwhash_ALG_ARGON2ID13) != 0) {
          return false;
        }
        unsigned int size = 0;
        return EVP_Digest(raw, sizeof raw, peer.data(), &size, EVP_sha256(), nullptr) == 1;
      },
  };
  for (auto _ : state) {
    if (!run.round(operations)) return;
    if (ours != peer) {
      state.SkipWithError("derive_key and libsodium derived different keys");
      return;
    }
  }
  run.report_ratio(1, "_libsodium");
  run.report_times();
}

BENCHMARK(BM_DeriveKey)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) { return tarnwick::bench::run_benchmarks(argc, argv); }
