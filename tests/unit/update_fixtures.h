/*
 * Runs command-line tools through the shell and exchanges data with them as files in scratch
 * folders: input is written, the tool is run, and its output is read back into memory. Keys and
 * signatures come back as Base64 text, archives as update::Bytes. The minisign and tar programs
 * must be on the PATH, and a failing tool surfaces as a std::runtime_error. The libarchive builder
 * works in memory and needs neither.
 */
#pragma once

// Fixtures for the updater's tests: key pairs and signatures made by the real
// minisign tool, and release archives built at test time (by tar, or entry by
// entry with libarchive for hostile ones).

#include "scratch_directory.h"
#include "update/signed_release.h"
#include "update/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::testing {

namespace fs = std::filesystem;

// The command goes through the shell, so callers must pass paths and free text through
// sh_quoted(). The tool's output is discarded, which leaves the command line in the exception as
// the only clue to a failure.
inline void run_or_throw(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

inline std::string read_file(const fs::path& path)
{
    // A file that cannot be opened yields an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void write_file(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before a tool is started on the file. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string base64(std::string_view data)
{
    std::string encoded(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
        sodium_base64_VARIANT_ORIGINAL);
    // The length libsodium reports includes a terminating zero byte, which must not stay in the
    // string: 3 input bytes give a length of 5, cut to 4 characters.
    encoded.resize(encoded.size() - 1);
    return encoded;
}

inline std::string from_base64(std::string_view text)
{
    // Decoded data is never longer than its Base64 text, so this size is enough; the real length
    // is set afterwards, for example 3 bytes for 4 characters.
    std::string decoded(text.size(), '\0');
    std::size_t length = 0;
    // No characters to ignore are given and no end pointer is taken, so a line break or trailing
    // text makes the call fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(), text.size(),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        throw std::runtime_error("not Base64");
    decoded.resize(length);
    return decoded;
}

// Inside single quotes the shell leaves all characters alone except the quote itself. That one is
// written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'.
inline std::string sh_quoted(const fs::path& path)
{
    std::string text = "'";
    for (char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

enum class SignatureForm { Prehashed, Legacy };

// An unencrypted minisign key pair made by the minisign tool.
class MinisignKey {
public:
    MinisignKey()
    {
        // -W creates the secret key without a password, so that the later signing runs do not stop
        // at a prompt.
        run_or_throw("minisign -G -W -p " + sh_quoted(m_folder / "key.pub") + " -s " + sh_quoted(m_folder / "key.sec"));
    }

    // Base64 of the public-key file, as the configuration holds it.
    std::string public_key() const { return base64(read_file(m_folder / "key.pub")); }

    // Base64 of the signature file the tool writes for `data`.
    std::string sign(const std::string& data, SignatureForm form = SignatureForm::Prehashed,
        const std::string& trusted_comment = "") const
    {
        // The file names are the same for each call, so one key object must not sign from two
        // threads at once.
        auto file = m_folder.path() / "data";
        write_file(file, data);
        auto signature = m_folder.path() / "data.minisig";
        // Removing the previous signature ensures that the file read below was written by this
        // run. Removing a missing file is not an error.
        fs::remove(signature);
        std::string command = "minisign -S -s " + sh_quoted(m_folder / "key.sec") + " -m " + sh_quoted(file) + " -x "
            + sh_quoted(signature);
        if (form == SignatureForm::Legacy)
            command += " -l";
        // Without -t the tool writes a trusted comment of its own, so an empty argument does not
        // mean an empty comment in the signature.
        if (!trusted_comment.empty())
            command += " -t " + sh_quoted(trusted_comment);
        run_or_throw(command);
        return base64(read_file(signature));
    }

    std::string sign(const update::Bytes& data, SignatureForm form = SignatureForm::Prehashed,
        const std::string& trusted_comment = "") const
    {
        return sign(std::string(data.begin(), data.end()), form, trusted_comment);
    }

    // Base64 of the signature file a release of `version` for `platform` gets.
    template<typename Data>
    std::string sign_release(
        const Data& data, const std::string& version = "1.0.14", const std::string& platform = "linux-x86_64") const
    {
        return sign(data, SignatureForm::Prehashed, update::signed_release_comment(version, platform));
    }

private:
    ScratchDirectory m_folder;
};

// Packs folder/<top> into a gzip-compressed tar with the system's tar.
inline update::Bytes tar_gz(const fs::path& folder, const std::string& top)
{
    // The archive goes to a folder of its own, so tar does not find its output inside the tree it
    // packs. With -C the entry names start at top and not at the absolute path.
    ScratchDirectory out;
    auto archive = out / "release.tar.gz";
    run_or_throw("tar -czf " + sh_quoted(archive) + " -C " + sh_quoted(folder) + " " + sh_quoted(top));
    auto text = read_file(archive);
    return { text.begin(), text.end() };
}

struct TarEntry {
    enum class Kind { File, Directory, Symlink, Hardlink, CharacterDevice };
    std::string path;
    Kind kind = Kind::File;
    // A file's content, or a link's target.
    std::string data;
    unsigned mode = 0644;
    // A fixed time keeps the entries' timestamps independent of when the test runs.
    std::time_t mtime = 1700000000;
};

// Builds a gzip-compressed tar entry by entry, exactly as given, including
// entries a well-behaved tool would never write.
inline update::Bytes build_tar_gz(const std::vector<TarEntry>& entries)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_gzip(writer.get());
    // libarchive writes into this fixed 64 MiB buffer and cannot enlarge it, so the compressed
    // archive has to fit. It keeps the number of bytes written in used.
    std::vector<unsigned char> buffer(std::size_t(64) << 20);
    std::size_t used = 0;
    archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
    for (const auto& wanted : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), wanted.path.c_str());
        archive_entry_set_mtime(entry.get(), wanted.mtime, 0);
        // Filled for regular files only. Links put data into the link target, and for directories
        // and devices it is not used, so those entries get size 0 and no body.
        std::string content;
        switch (wanted.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            content = wanted.data;
            break;
        case TarEntry::Kind::Directory:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case TarEntry::Kind::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), wanted.data.c_str());
            break;
        case TarEntry::Kind::Hardlink:
            // In tar a hard link is an entry of regular type that names another path; the link
            // name set next is what makes it a link.
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), wanted.data.c_str());
            break;
        case TarEntry::Kind::CharacterDevice:
            archive_entry_set_filetype(entry.get(), AE_IFCHR);
            archive_entry_set_rdev(entry.get(), makedev(1, 3));
            break;
        }
        archive_entry_set_perm(entry.get(), wanted.mode);
        // The size is part of the header, so it has to be set before the header is written, and
        // the body must follow directly after it.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        archive_write_header(writer.get(), entry.get());
        if (!content.empty())
            archive_write_data(writer.get(), content.data(), content.size());
    }
    // Closing flushes the compressor and the end of the archive into the buffer, so used is final
    // only from here on. Leaving this to the writer's deleter would be too late: the result is
    // copied before it runs, and the buffer is destroyed before the writer.
    archive_write_close(writer.get());
    return { buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used) };
}

}
