#pragma once
// Real keys and packages for the update tests and benchmarks: a key pair
// made by the signing tool, tar.gz packages written with libarchive (any
// entry names, also ones a tar program would refuse) and signatures made by
// the tool.
#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/services/updates/package.hpp"

namespace lv::updates::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Runs a command of the test's own making (fixed paths, no outside text).
inline void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A key pair of the signing tool, without a password.
class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& folder) : pub_(folder / "key.pub"), sec_(folder / "key.sec") {
    std::filesystem::create_directories(folder);
    run("minisign -G -W -p '" + pub_.string() + "' -s '" + sec_.string() + "' >/dev/null 2>&1");
  }
  // The build setting's form: base64 of the key file.
  std::string public_key() const { return base64(read_file(pub_)); }
  // The feed's form: base64 of the signature file; `legacy` signs the bytes
  // themselves rather than their digest.
  std::string sign(const std::filesystem::path& file, bool legacy = false) const {
    const std::filesystem::path sig = file.string() + ".minisig";
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + sec_.string() + "' -m '" + file.string() +
        "' -x '" + sig.string() + "' -t 'lumovessa test' >/dev/null 2>&1");
    return base64(read_file(sig));
  }

 private:
  std::filesystem::path pub_;
  std::filesystem::path sec_;
};

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::File;
  std::string content{};  // a file's bytes, or a link's target
};

// A tar.gz holding the entries as given.
inline void make_package(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write a package");
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    switch (e.kind) {
      case EntryKind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        archive_entry_set_perm(entry, 0777);
        break;
      case EntryKind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        archive_entry_set_perm(entry, 0644);
        break;
      case EntryKind::Other:
        archive_entry_set_filetype(entry, AE_IFIFO);
        archive_entry_set_perm(entry, 0644);
        break;
      case EntryKind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == EntryKind::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Every file under a folder with its bytes (links as "-> target").
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = e.path().lexically_relative(folder).string();
    if (e.is_symlink()) {
      out[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[name] = read_file(e.path());
    } else {
      out[name + "/"] = "";
    }
  }
  return out;
}

inline std::string manifest(std::string_view version, const std::string& url, const std::string& signature,
                            std::string_view extra = R"("notes":" n","pub_date":"2026-05-01T00:00:00Z",)") {
  return "{\"version\":\"" + std::string(version) + "\"," + std::string(extra) +
         "\"platforms\":{\"linux-x86_64\":{\"url\":\"" + url + "\",\"signature\":\"" + signature + "\"}}}";
}

}  // namespace lv::updates::testing
