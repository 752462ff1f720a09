#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "json/canonical.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/writer.h"
#include "vault/records.h"
#include "vault/replies.h"
#include "vault/text.h"
#include "vault/vault_store.h"
#include "vault/vault_store_internal.h"

namespace tarnwick {
namespace {

// Full Unicode lower case. For ASCII text that is exactly the A-Z mapping (no ASCII letter has a
// longer or context-dependent lower case), so nearly every key is lowered in one pass here and only
// text holding other characters goes through ICU.
void lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = to_lower_full(text);
      return;
    }
    out[i] = ascii_lower(c);
  }
}

// The loaded entry's flattened map is sorted by key and keeps the last of repeated keys; stored
// text written by this program is already in that order, so sorting is only for text from
// elsewhere. Repeated keys match or miss together, so settling them among the hits is enough.
void in_key_order(std::vector<SearchMatch>& hits) {
  bool ordered = true;
  for (std::size_t i = 1; i < hits.size() && ordered; ++i) ordered = hits[i - 1].key < hits[i].key;
  if (ordered) return;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchMatch& a, const SearchMatch& b) { return a.key < b.key; });
  std::vector<SearchMatch> last;
  last.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i + 1 < hits.size() && hits[i + 1].key == hits[i].key) continue;
    last.push_back(hits[i]);
  }
  hits = std::move(last);
}

}  // namespace

// The search itself: for each readable document in manifest order, `document(project, environment,
// hits)` with its matches in key order, each a key (decoded) and its value's stored text, which the
// skim has accepted.
namespace {

template <class Document>
Result<void> search_documents(const VaultStore& store, std::string_view query,
                              std::string_view username, std::string_view passphrase,
                              const VaultManifest& manifest, Document&& document) {
  auto found = find_user_by_name(manifest.users, username);
  if (!found) return std::unexpected(std::move(found.error()));
  const User* user = *found;

  std::string needle;
  lower_into(query, needle);
  // The empty text occurs in every key path, so an empty query needs no key lowered.
  const bool every_key = needle.empty();
  std::string lowered;
  std::vector<FlattenedMember> members;
  std::vector<SearchMatch> hits;
  std::deque<std::string> decoded_keys;  // stays put while views into it are held
  for (const ProjectMeta& project : manifest.projects) {
    for (const EnvironmentMeta& environment : project.environments) {
      if (!can_access_environment(user->role, environment.name)) continue;
      // Any failure to load (no copy for this user, damage, a refused name) passes the document
      // over: a search shows what can be read and reports nothing else. The entry is checked whole
      // but only the values of its matches are built.
      auto plain =
          store.load_config_text(project.name, environment.name, username, passphrase, manifest);
      if (!plain || !skim_config_entry(*plain, members)) continue;
      hits.clear();
      decoded_keys.clear();
      for (const FlattenedMember& member : members) {
        SearchMatch hit{member.key, member.value, !member.escaped};
        if (member.escaped) hit.key = decoded_keys.emplace_back(json::unescape(member.key));
        if (!every_key) {
          lower_into(hit.key, lowered);
          if (lowered.find(needle) == std::string::npos) continue;
        }
        hits.push_back(hit);
      }
      in_key_order(hits);
      document(project, environment, hits);
    }
  }
  return {};
}

}  // namespace

Result<void> VaultStore::write_search_hits(std::string_view query, std::string_view username,
                                           std::string_view passphrase,
                                           const VaultManifest& manifest,
                                           SearchHitsWriter& out) const {
  std::size_t documents_left = 0;
  std::size_t documents_done = 0;
  if (auto found = find_user_by_name(manifest.users, username)) {
    for (const ProjectMeta& project : manifest.projects) {
      for (const EnvironmentMeta& environment : project.environments) {
        if (can_access_environment((*found)->role, environment.name)) ++documents_left;
      }
    }
  }
  json::CanonicalScan canonical;
  std::string written;
  auto write_document = [&](const ProjectMeta& project, const EnvironmentMeta& environment,
                            const std::vector<SearchMatch>& hits) {
    if (documents_left > 0) --documents_left;
    ++documents_done;
    if (hits.empty()) return;
    // This document's part of the reply, exact but for escapes. When it does not fit, the reply is
    // sized for the documents still to come as well, at the average so far and a sixteenth more, so
    // a reply of every value of a large vault is reserved once instead of being grown by copying it
    // over and over.
    std::size_t bytes = 0;
    const std::size_t per_hit =
        project.name.size() + environment.name.size() + SearchHitsWriter::kHitFraming;
    for (const SearchMatch& hit : hits) bytes += per_hit + hit.key.size() + hit.value.size();
    const std::size_t needed = out.size() + bytes;
    if (needed > out.capacity()) {
      const std::size_t projected = needed + needed / documents_done * documents_left;
      out.reserve_more(projected - out.size() + projected / 16);
    }
    for (const SearchMatch& hit : hits) {
      // A value in the writer's own form is its reply text; any other is read and written.
      if (canonical.whole(hit.value, 2)) {
        if (hit.plain_key) {
          out.add_plain_key_text(project.name, environment.name, hit.key, hit.value);
        } else {
          out.add_text(project.name, environment.name, hit.key, hit.value);
        }
        continue;
      }
      auto value = json::parse(hit.value);
      if (!value) continue;  // not reached: the skim accepted it
      written.clear();
      json::append_compact(written, *value);
      out.add_text(project.name, environment.name, hit.key, written);
    }
  };
  return search_documents(*this, query, username, passphrase, manifest, write_document);
}

Result<void> for_each_search_document(const VaultStore& store, std::string_view query,
                                      std::string_view username, std::string_view passphrase,
                                      const VaultManifest& manifest,
                                      const SearchDocumentReceiver& receive) {
  return search_documents(store, query, username, passphrase, manifest, receive);
}

}  // namespace tarnwick
