/*
 * Computes MD5, SHA-1 and SHA-256 digests of strings, streams and files through OpenSSL's EVP
 * interface, and returns an empty string whenever a step fails. A Digest object wraps one EVP
 * context and carries an ok flag; once that flag is false, every later call on that object is a
 * no-op. DigestOf hashes an in-memory string in one call. FileDigestHex reads a file through stdio
 * and ComputeSha256Hex reads a std::istream, both in DIGEST_READ_SIZE chunks, and pass the raw
 * result through ToHex. The retry wrappers call a file hasher again after HASH_RETRY_WAIT while it
 * keeps giving "". VerifyFileHash picks the algorithm by a case-insensitive type name and compares
 * the result with the expected value, also ignoring case.
 */
#include "support/commonutils.h"

#include "logging/kt_logger.h"

#include <openssl/evp.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <thread>

namespace Tesmora::Common {

namespace {

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

struct FileClose
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One running digest. Once a step of the library fails, Finish gives "".
class Digest
{
public:
    explicit Digest(const EVP_MD* type) : context(EVP_MD_CTX_new())
    {
        // ok is false when either the allocation or the init fails, so Update and Finish then skip
        // the library entirely.
        ok = context != nullptr && EVP_DigestInit_ex(context.get(), type, nullptr) == 1;
    }

    void Update(const char* data, std::size_t size)
    {
        // The flag is sticky: one failed update keeps it false for good. A zero-length chunk skips
        // the library call and leaves ok unchanged.
        ok = ok && (size == 0 || EVP_DigestUpdate(context.get(), data, size) == 1);
    }

    // The raw digest bytes.
    std::string Finish()
    {
        // This buffer fits any EVP digest; the final call sets size, for example 16 for MD5, 20
        // for SHA-1 and 32 for SHA-256.
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!ok || EVP_DigestFinal_ex(context.get(), bytes, &size) != 1)
            return {};
        return std::string(reinterpret_cast<const char*>(bytes), size);
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context;
    bool ok = false;
};

std::string DigestOf(const EVP_MD* type, const std::string& data)
{
    Digest digest(type);
    digest.Update(data.data(), data.size());
    return digest.Finish();
}

// Left uninitialised: every byte used is read into it first.
std::unique_ptr<char[]> ReadBuffer()
{
    return std::unique_ptr<char[]>(new char[DIGEST_READ_SIZE]);
}

// Hex digest of a file read through stdio; "" when it cannot be opened or a read fails.
std::string FileDigestHex(const EVP_MD* type, const std::string& path)
{
    // The "e" mode flag makes glibc open the file close-on-exec.
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return {};
    Digest digest(type);
    const std::unique_ptr<char[]> buffer = ReadBuffer();
    std::size_t count = 0;
    // fread returns 0 both at end of file and on error, so ferror below tells the two apart.
    while ((count = std::fread(buffer.get(), 1, DIGEST_READ_SIZE, file.get())) > 0)
        digest.Update(buffer.get(), count);
    if (std::ferror(file.get()))
        return {};
    return ToHex(digest.Finish());
}

// `digestOf` (path), tried again HASH_RETRY_WAIT later while it gives "".
template <typename DigestOfPath>
std::string RetryWhileEmpty(DigestOfPath digestOf, const std::string& path, const char* waitMessage)
{
    std::string digest = digestOf(path);
    // The first call is made before the loop, so at most HASH_RETRY_COUNT + 1 calls are made. With
    // a count of 0 there is one call and no wait.
    for (int retry = 0; digest.empty() && retry < HASH_RETRY_COUNT; ++retry) {
        LogMessage(2, __FILE__, __LINE__, waitMessage);
        std::this_thread::sleep_for(HASH_RETRY_WAIT);
        digest = digestOf(path);
    }
    return digest;
}

}  // namespace

std::string Sha256Bytes(const std::string& data)
{
    return DigestOf(EVP_sha256(), data);
}

std::string ComputeSha256Hex(std::istream& stream)
{
    Digest digest(EVP_sha256());
    const std::unique_ptr<char[]> buffer = ReadBuffer();
    // The read that reaches end of file sets failbit, but gcount still holds that partial chunk,
    // so it is hashed before the loop stops. A 10-byte stream gives one read of 10 bytes, one
    // update and then the exit. A stream that has already failed on entry hashes nothing and
    // yields the digest of empty input.
    while (!stream.fail()) {
        stream.read(buffer.get(), static_cast<std::streamsize>(DIGEST_READ_SIZE));
        digest.Update(buffer.get(), static_cast<std::size_t>(stream.gcount()));
    }
    return ToHex(digest.Finish());
}

std::string GetSha256Hex(std::istream& stream)
{
    return ComputeSha256Hex(stream);
}

std::string GetFileSha256(const std::string& path)
{
    std::ifstream file;
    // Only badbit throws, and that is caught below. A failed open only sets failbit, which good()
    // catches.
    file.exceptions(std::ios::badbit);
    try {
        file.open(path, std::ios::binary);
        if (!file.good())
            return {};
        return GetSha256Hex(file);
    } catch (const std::ios_base::failure& failure) {
        LogMessage(4, __FILE__, __LINE__, "Failed to read file. {}", failure.what());
    } catch (...) {
        LogMessage(4, __FILE__, __LINE__, "Failed to read file.");
    }
    return {};
}

std::string GetFileSha256WithRetry(const std::string& path)
{
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    // A status error or a missing file returns "" at once, with no retry.
    if (error || status.type() == boost::filesystem::file_not_found)
        return {};
    return RetryWhileEmpty(GetFileSha256, path, "Failed to get file sha-256 hash, attempting in 30 seconds.");
}

std::string ComputeFileMd5(const std::string& path)
{
    return FileDigestHex(EVP_md5(), path);
}

std::string GetFileMd5(const std::string& path)
{
    return ComputeFileMd5(path);
}

std::string GetFileMd5WithRetry(const std::string& path)
{
    // This status overload throws boost::filesystem::filesystem_error when the status cannot be
    // read, unlike the error_code form used in GetFileSha256WithRetry.
    if (boost::filesystem::status(path).type() == boost::filesystem::file_not_found)
        return {};
    return RetryWhileEmpty(GetFileMd5, path, "Failed to get file hash, attempting in 30 seconds.");
}

std::string ComputeFileSha1(const std::string& path)
{
    return FileDigestHex(EVP_sha1(), path);
}

std::string GetFileSha1(const std::string& path)
{
    return ComputeFileSha1(path);
}

std::string ComputeMd5Hex(const std::string& data)
{
    return ToHex(DigestOf(EVP_md5(), data));
}

std::string GetMd5Hex(const std::string& data)
{
    return ComputeMd5Hex(data);
}

bool VerifyFileHash(const std::string& path, const std::string& expected, const std::string& type)
{
    // An empty expected value is never a match, even against an empty result.
    if (expected.empty())
        return false;
    std::string actual;
    // Only MD5 goes through the retrying reader; a SHA-1 file is read once.
    if (boost::iequals(type, HASH_TYPE_MD5)) {
        actual = GetFileMd5WithRetry(path);
    } else if (boost::iequals(type, HASH_TYPE_SHA1)) {
        actual = GetFileSha1(path);
    } else {
        LogMessage(4, __FILE__, __LINE__, "Unknown hash type " + type + " requested for " + path);
        return false;
    }
    return boost::iequals(actual, expected);
}

}  // namespace Tesmora::Common
