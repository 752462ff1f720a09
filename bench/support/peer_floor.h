#pragma once

// The peer floor of the document commands: the same files opened with OpenSSL alone (its Base64
// decoder, AES-256-GCM) and read with simdjson, so a command's ratio to it says how far our own
// loading is from what good libraries do with the same bytes. Nothing here is used by the program.
//
//   search_hits   reads, decrypts and walks one entry with simdjson On-Demand, lowering and
//                 matching every key of its "flattened" member the way the search does, and counts
//                 the hits, taking each hit's value (scalars read into their type, arrays and
//                 objects as their text).
//   parse_entry   reads, decrypts and parses one entry whole with simdjson's DOM.
//
// Header-only, so each *_bench.cpp builds alone. Use one PeerFloor from one thread.

#include <fcntl.h>
#include <openssl/evp.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vault/text.h"

namespace tarnwick::bench {

class PeerFloor {
 public:
  PeerFloor() : ctx_(EVP_CIPHER_CTX_new()) {}
  ~PeerFloor() { EVP_CIPHER_CTX_free(ctx_); }
  PeerFloor(const PeerFloor&) = delete;
  PeerFloor& operator=(const PeerFloor&) = delete;

  // Hits of `needle` (already lower case) among the flattened keys of the entry in `path`, or -1
  // when the file does not open.
  long search_hits(const std::string& path, const unsigned char* key, std::string_view needle) {
    if (!open_entry(path, key)) return -1;
    simdjson::ondemand::document doc;
    const simdjson::padded_string_view text(plain_.data(), plain_size_, plain_.size());
    if (on_demand_.iterate(text).get(doc) != simdjson::SUCCESS) return -1;
    simdjson::ondemand::object entry;
    if (doc.get_object().get(entry) != simdjson::SUCCESS) return -1;
    long hits = 0;
    for (auto field : entry) {
      std::string_view name;
      if (field.unescaped_key().get(name) != simdjson::SUCCESS) return -1;
      if (name != "flattened") continue;
      simdjson::ondemand::object flattened;
      if (field.value().get_object().get(flattened) != simdjson::SUCCESS) return -1;
      for (auto member : flattened) {
        std::string_view raw_key;
        if (member.unescaped_key().get(raw_key) != simdjson::SUCCESS) return -1;
        if (!needle.empty()) {
          lower(raw_key);
          if (lowered_.find(needle) == std::string::npos) continue;
        }
        simdjson::ondemand::value value;
        if (member.value().get(value) != simdjson::SUCCESS || !take(value)) return -1;
        ++hits;
      }
    }
    return hits;
  }

  // The hits of `needle` over the entries in `paths`, summed into `hits`; false (with the sum so
  // far) when a file does not open.
  bool search_all(const std::vector<std::string>& paths, const unsigned char* key,
                  std::string_view needle, long& hits) {
    hits = 0;
    for (const std::string& path : paths) {
      const long found = search_hits(path, key, needle);
      if (found < 0) return false;
      hits += found;
    }
    return true;
  }

  // Whether the entry in `path` opened and parsed whole.
  bool parse_entry(const std::string& path, const unsigned char* key) {
    if (!open_entry(path, key)) return false;
    simdjson::dom::element root;
    return dom_.parse(plain_.data(), plain_size_, false).get(root) == simdjson::SUCCESS &&
           root.is_object();
  }

  std::size_t value_bytes() const { return value_bytes_; }

 private:
  // A hit's value as a caller would take it: a scalar read into its type (a string unescaped into
  // text of its own), an array or object as its text.
  bool take(simdjson::ondemand::value& value) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    std::string_view text;
    switch (type) {
      case simdjson::ondemand::json_type::array: {
        simdjson::ondemand::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS) return false;
        if (array.raw_json().get(text) != simdjson::SUCCESS) return false;
        break;
      }
      case simdjson::ondemand::json_type::object: {
        simdjson::ondemand::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS) return false;
        if (object.raw_json().get(text) != simdjson::SUCCESS) return false;
        break;
      }
      case simdjson::ondemand::json_type::string: {
        if (value.get_string().get(text) != simdjson::SUCCESS) return false;
        taken_.assign(text);
        break;
      }
      case simdjson::ondemand::json_type::number: {
        simdjson::ondemand::number number;
        if (value.get_number().get(number) != simdjson::SUCCESS) return false;
        text = "n";
        break;
      }
      case simdjson::ondemand::json_type::boolean: {
        bool b = false;
        if (value.get_bool().get(b) != simdjson::SUCCESS) return false;
        text = "b";
        break;
      }
      case simdjson::ondemand::json_type::null:
        text = "0";
        break;
    }
    value_bytes_ += text.size();
    return true;
  }

  bool read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    file_.clear();
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        ::close(fd);
        return false;
      }
      if (n == 0) break;
      file_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
  }

  // Base64, then AES-256-GCM over nonce[12] | ciphertext | tag[16], into plain_ (padded).
  bool open_entry(const std::string& path, const unsigned char* key) {
    if (!read_file(path) || file_.empty() || file_.size() % 4 != 0) return false;
    bytes_.resize(file_.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes_.data()),
                                        reinterpret_cast<const unsigned char*>(file_.data()),
                                        static_cast<int>(file_.size()));
    if (decoded < 0) return false;
    std::size_t size = static_cast<std::size_t>(decoded);
    if (file_.back() == '=') --size;
    if (file_[file_.size() - 2] == '=') --size;
    if (size < 28) return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(bytes_.data());
    const auto* cipher = nonce + 12;
    const std::size_t cipher_size = size - 28;
    auto* tag = const_cast<unsigned char*>(cipher + cipher_size);
    plain_.resize(cipher_size + simdjson::SIMDJSON_PADDING);
    int out = 0;
    int last = 0;
    auto* plain = reinterpret_cast<unsigned char*>(plain_.data());
    const bool opened =
        EVP_DecryptInit_ex(ctx_, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
        EVP_DecryptUpdate(ctx_, plain, &out, cipher, static_cast<int>(cipher_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx_, plain + out, &last) == 1;
    if (!opened) return false;
    plain_size_ = cipher_size;
    return true;
  }

  // The same lower case as the search: A-Z for ASCII keys, full Unicode otherwise.
  void lower(std::string_view text) {
    lowered_.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        lowered_ = to_lower_full(text);
        return;
      }
      lowered_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }

  EVP_CIPHER_CTX* ctx_;
  std::string file_;
  std::string bytes_;
  std::string plain_;  // the entry text, then simdjson's padding
  std::size_t plain_size_ = 0;
  simdjson::ondemand::parser on_demand_;
  simdjson::dom::parser dom_;
  std::string lowered_;
  std::string taken_;
  std::size_t value_bytes_ = 0;
};

}  // namespace tarnwick::bench
