#include "platform/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// One line of a section. Comments are entries too, so a rewrite puts them back at their place
// among the values.
struct Entry
{
    bool comment = false;
    std::string name; // the whole line for a comment
    std::string raw;  // the stored (escaped) text
};

// Sections do not nest: a subkey is a separate section whose name starts with its parent's path.
struct Section
{
    std::string name;
    std::vector<Entry> entries;
};

struct Document
{
    std::vector<Section> sections;
};

// No value: the file exists but cannot be read, or is damaged.
using Loaded = std::optional<Document>;

// Folds ASCII letters alone, whatever the locale, so the bytes of other letters must match
// exactly.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// True for a path strictly below key. The backslash test keeps siblings apart: "A\B\C" lies below
// "A\B", but "A\BC" does not, and neither does "A\B" itself.
bool startsWithKey(const std::string &path, const std::string &key)
{
    return path.size() > key.size() && path[key.size()] == '\\' &&
           sameName(path.substr(0, key.size()), key);
}

// Strips outer backslashes only, so "\A\B\" becomes "A\B" and a path of nothing but backslashes
// becomes empty, which callers refuse. Doubled backslashes inside stay.
std::string normalizeKey(std::string key)
{
    while (!key.empty() && key.front() == '\\')
        key.erase(0, 1);
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return key;
}

// Keeps a value on one line, since parse splits at line feeds and drops a carriage return at a
// line's end. The backslash is doubled so that C:\new is stored as C:\\new and its \n is not read
// back as a line feed.
std::string escape(const std::string &value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The reverse of escape. A backslash at the very end, or one before a character escape never
// writes, gives no value instead of a guess.
std::optional<std::string> unescape(const std::string &raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (++i == raw.size())
            return std::nullopt;
        switch (raw[i]) {
        case '\\':
            out += '\\';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Names are stored as they are, so only names that read back unchanged are taken.
bool validValueName(const std::string &name)
{
    // At the start of a line these characters would make parse see a section or a comment. An
    // empty name is allowed and is stored as "=text".
    if (!name.empty() && (name.front() == '[' || name.front() == ';' || name.front() == '#'))
        return false;
    return name.find_first_of("=\r\n") == std::string::npos;
}

bool validKeyName(const std::string &key)
{
    return !key.empty() && key.find_first_of("]\r\n") == std::string::npos;
}

// Blank lines are skipped, as serialize puts in its own. A single malformed line rejects the whole
// text, because a partial Document would lose the rest at the next save.
std::optional<Document> parse(const std::string &text)
{
    Document doc;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Without a final line feed, end is the text's size and pos moves one past it, which ends
        // the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.front() == ';' || line.front() == '#') {
            if (!doc.sections.empty())
                doc.sections.back().entries.push_back({true, line, {}});
            continue;
        }
        if (line.front() == '[') {
            // The shortest section line is "[a]", three characters, so "[]" with its empty name is
            // refused.
            if (line.back() != ']' || line.size() < 3)
                return std::nullopt;
            doc.sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || doc.sections.empty())
            return std::nullopt;
        // The split is at the first '=', so "a=b=c" gives the name "a" and the text "b=c". The
        // text stays escaped until ReadString needs it, so a bad escape spoils one value and not
        // the file.
        doc.sections.back().entries.push_back({false, line.substr(0, eq), line.substr(eq + 1)});
    }
    return doc;
}

std::string serialize(const Document &doc)
{
    std::string out;
    for (const auto &section : doc.sections) {
        out += '[' + section.name + "]\n";
        for (const auto &e : section.entries)
            out += e.comment ? e.name + '\n' : e.name + '=' + e.raw + '\n';
        out += '\n';
    }
    return out;
}

// An empty file parses to a Document without sections, the same result as a missing file.
Loaded load(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        struct stat st
        {
        };
        // A missing file is an empty root; one we cannot read is not.
        if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
            return Document{};
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return parse(buffer.str());
}

// Creates each missing level in turn: for "/home/u" first "/home", then "/home/u". Starting at 1
// skips the root slash, and a level that already exists is no failure.
bool makeFolders(const std::string &folder)
{
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/')
            continue;
        const std::string part = folder.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Owns one file descriptor and closes it on every way out of a scope. Closing also drops the flock
// taken through it, so its lifetime is the lock's lifetime.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    // Gives up ownership before closing, so the destructor cannot close a number the system may
    // have handed out again.
    int Close() { return ::close(Release()); }

private:
    int fd_;
};

// Tells whether path still names the opened file, by device and inode. A lock belongs to the open
// file and not to its name, so after locking this shows whether the name was removed or replaced
// meanwhile. lstat compares a symbolic link itself, not its target.
bool sameFile(int fd, const std::string &path)
{
    struct stat opened
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// mkstemp's suffix: six letters or digits.
bool isTemporaryOf(const std::string &entry, const std::string &base)
{
    // The 7 is the dot plus mkstemp's six characters: for the base "X.ini", "X.ini.a1B2c3"
    // matches.
    if (entry.size() != base.size() + 7 || entry.compare(0, base.size(), base) != 0 ||
        entry[base.size()] != '.')
        return false;
    for (std::size_t i = base.size() + 1; i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

// A writer holds a lock on its temporary file from its creation to its
// rename, and the system drops the lock when the writer dies; so a temporary
// file whose lock can be taken is a dead writer's leftover.
void removeLeftovers(const std::string &folder, const std::string &base)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (!isTemporaryOf(entry->d_name, base))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // LOCK_NB makes a live writer's file fail at once instead of holding up this save.
        if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && sameFile(fd.Get(), path))
            ::unlink(path.c_str());
    }
}

// A temporary file beside file, created 0600 and locked by this writer.
int createLockedTemporary(const std::string &file, std::string &temp)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        temp = file + ".XXXXXX";
        Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.Get() < 0)
            return -1;
        // Another writer may take it for a leftover before the lock is ours.
        if (::flock(fd.Get(), LOCK_EX) == 0 && sameFile(fd.Get(), temp))
            return fd.Release();
    }
    return -1;
}

// Writes a new file beside the old one and renames it over, so readers see
// either the old or the new contents.
bool save(const std::string &file, const Document &doc)
{
    const auto slash = file.rfind('/');
    if (slash == std::string::npos || !makeFolders(file.substr(0, slash)))
        return false;
    std::string temp;
    Descriptor fd(createLockedTemporary(file, temp));
    if (fd.Get() < 0)
        return false;
    // This writer's own temporary file is spared: flock conflicts between separate opens even
    // within one process, so the second lock attempt fails.
    removeLeftovers(file.substr(0, slash), file.substr(slash + 1));
    const std::string text = serialize(doc);
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the text, so the loop goes on from what was accepted.
        const auto n = ::write(fd.Get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so the final name is not given to contents that have yet to reach
    // the disk.
    const bool ok = written == text.size() && ::fsync(fd.Get()) == 0;
    // Renamed before the lock goes with the close, so no one removes it meanwhile.
    if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return fd.Close() == 0;
}

Section *findSection(Document &doc, const std::string &key)
{
    for (auto &s : doc.sections)
        if (sameName(s.name, key))
            return &s;
    return nullptr;
}

// A key also exists when it has only subkeys: the section "A\B" alone makes "A" exist, though
// findSection finds nothing for "A".
bool keyExists(const Document &doc, const std::string &key)
{
    for (const auto &s : doc.sections)
        if (sameName(s.name, key) || startsWithKey(s.name, key))
            return true;
    return false;
}

Entry *findValue(Section &section, const std::string &name)
{
    for (auto &e : section.entries)
        if (!e.comment && sameName(e.name, name))
            return &e;
    return nullptr;
}

// A relative XDG_CONFIG_HOME is ignored in favour of HOME. With neither usable the result is
// empty, and so is FileNameFor's.
std::string configHome()
{
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config";
    return {};
}

} // namespace

void TRegistry::SetRootKey(RootKey root)
{
    // The open path belongs to the former root's file, so it must not carry over to another.
    if (root != root_)
        CloseKey();
    root_ = root;
}

std::string TRegistry::FileNameFor(RootKey root)
{
    const std::string home = configHome();
    if (home.empty())
        return {};
    return home + "/orvane/" +
           (root == RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE.ini" : "HKEY_CURRENT_USER.ini");
}

std::string TRegistry::FileName() const
{
    return FileNameFor(root_);
}

const std::string &TRegistry::CurrentPath() const
{
    // A static empty string gives the returned reference something lasting to refer to when no key
    // is open.
    static const std::string none;
    return key_ ? *key_ : none;
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate)
{
    // Without a leading backslash the path continues the open key: with "A\B" open, "C" means
    // "A\B\C" and "\C" means "C".
    const bool relative = !key.empty() && key.front() != '\\' && key_.has_value();
    std::string path = normalizeKey(relative ? *key_ + "\\" + key : key);
    const std::string file = FileName();
    if (!validKeyName(path) || file.empty())
        return false;
    Loaded doc = load(file);
    if (!doc)
        return false;
    if (!keyExists(*doc, path)) {
        if (!canCreate)
            return false;
        doc->sections.push_back({path, {}});
        if (!save(file, *doc))
            return false;
    }
    // Set only after success, so a failed call leaves the previously open key open.
    key_ = std::move(path);
    return true;
}

void TRegistry::CloseKey()
{
    key_.reset();
}

std::string TRegistry::ReadString(const std::string &name) const
{
    if (!key_)
        return {};
    Loaded doc = load(FileName());
    if (!doc)
        return {};
    // No section is found for a key that exists through its subkeys alone; its values then read as
    // missing.
    Section *section = findSection(*doc, *key_);
    Entry *entry = section ? findValue(*section, name) : nullptr;
    if (!entry)
        return {};
    return unescape(entry->raw).value_or(std::string());
}

bool TRegistry::ValueExists(const std::string &name) const
{
    if (!key_)
        return false;
    Loaded doc = load(FileName());
    Section *section = doc ? findSection(*doc, *key_) : nullptr;
    return section && findValue(*section, name);
}

bool TRegistry::WriteString(const std::string &name, const std::string &value)
{
    if (!key_ || !validValueName(name))
        return false;
    const std::string file = FileName();
    Loaded doc = load(file);
    if (!doc)
        return false;
    Section *section = findSection(*doc, *key_);
    if (!section) {
        doc->sections.push_back({*key_, {}});
        // push_back may move the sections, so the pointer is taken afterwards.
        section = &doc->sections.back();
    }
    if (Entry *entry = findValue(*section, name))
        entry->raw = escape(value);
    else
        section->entries.push_back({false, name, escape(value)});
    return save(file, *doc);
}

bool TRegistry::DeleteValue(const std::string &name)
{
    if (!key_)
        return false;
    const std::string file = FileName();
    Loaded doc = load(file);
    Section *section = doc ? findSection(*doc, *key_) : nullptr;
    if (!section)
        return false;
    auto &entries = section->entries;
    const auto before = entries.size();
    // Removes every entry that matches, because a file may hold a name twice and findValue would
    // then turn up the next one.
    for (auto it = entries.begin(); it != entries.end();)
        it = (!it->comment && sameName(it->name, name)) ? entries.erase(it) : it + 1;
    return entries.size() != before && save(file, *doc);
}

bool TRegistry::DeleteKey(const std::string &key)
{
    const bool relative = !key.empty() && key.front() != '\\' && key_.has_value();
    const std::string path = normalizeKey(relative ? *key_ + "\\" + key : key);
    const std::string file = FileName();
    // An empty path would mean the root itself, which cannot be deleted here.
    if (path.empty() || file.empty())
        return false;
    Loaded doc = load(file);
    if (!doc || !keyExists(*doc, path))
        return false;
    auto &sections = doc->sections;
    for (auto it = sections.begin(); it != sections.end();)
        it = (sameName(it->name, path) || startsWithKey(it->name, path)) ? sections.erase(it)
                                                                         : it + 1;
    // Closes an open key that is among the deleted ones; otherwise a later WriteString would
    // create its section again.
    if (key_ && (sameName(*key_, path) || startsWithKey(*key_, path)))
        key_.reset();
    return save(file, *doc);
}

bool TRegistry::KeyExists(const std::string &key) const
{
    const bool relative = !key.empty() && key.front() != '\\' && key_.has_value();
    const std::string path = normalizeKey(relative ? *key_ + "\\" + key : key);
    Loaded doc = load(FileName());
    return doc && !path.empty() && keyExists(*doc, path);
}

} // namespace platform
