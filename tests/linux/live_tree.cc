/*
 * Keeps a locked record of the hash of each version written under a name, then judges the two
 * directories against it. CheckLive copies the record once, walks FROMDIR and then TODIR, hashing
 * the regular files and noting which contents stand under which name. Only after both walks can it
 * tell what is lost and whether the tickets in TODIR have their data, since both answers need the
 * full listings. Names are mostly compared in upper case, so a file found under another casing
 * still counts.
 */
#include "tests/linux/live_tree.h"

#include <sys/stat.h>

#include "testing/test_files.h"

namespace vostrel {

namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

}  // namespace

void Versions::Add(const std::string& name, const std::string& bytes, bool whole) {
  // Hashed before the lock is taken, so that a large file does not hold up other threads.
  const uint64_t hash = HashBytes(bytes);
  std::lock_guard<std::mutex> hold(mutex_);
  Known& known = names_[name];
  known.all.insert(hash);
  if (whole) known.whole.insert(hash);
  known.last = hash;
  // A name added again after Withdraw must survive once more.
  known.withdrawn = false;
}

void Versions::AddTicket(const std::string& name, const std::string& bytes) {
  // Add takes and releases the mutex itself. Calling it with the lock held would deadlock, as
  // std::mutex is not recursive.
  Add(name, bytes);
  std::lock_guard<std::mutex> hold(mutex_);
  names_[name].ticket = true;
}

void Versions::MarkLastWhole(const std::string& name) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Call this only for a name already added: for another, names_[name] would make an entry whose
  // last hash is 0.
  Known& known = names_[name];
  known.whole.insert(known.last);
}

void Versions::Withdraw(const std::string& name) {
  std::lock_guard<std::mutex> hold(mutex_);
  names_[name].withdrawn = true;
}

void Versions::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  names_.clear();
}

void Versions::Plant(const std::string& dir, const std::string& name, const std::string& bytes) {
  WriteFile(dir + "/" + name, bytes);
  Add(name, bytes);
}

void Versions::PlantTicket(const std::string& dir, const std::string& name, const std::string& bytes) {
  WriteFile(dir + "/" + name, bytes);
  AddTicket(name, bytes);
}

std::map<std::string, Versions::Known> Versions::Snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return names_;
}

std::string LiveTicket(const std::string& data, int64_t size) {
  std::string text = "Area LIVE\r\nOrigin 2:5020/1\r\nFile " + data + "\r\n";
  // A size of 0 still gets its line; only a negative one leaves it out.
  if (size >= 0) text += "Size " + std::to_string(size) + "\r\n";
  return text + "Desc a file that arrived while the inbound was busy\r\nPw PASSWORD\r\n";
}

std::string DataNameOf(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.starts_with("File ")) {
      // At most 12 characters are kept, then trailing blanks go: "File LONGFILENAME.ZIP" gives
      // "LONGFILENAME".
      std::string name = line.substr(5, 12);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      return name;
    }
    start = end + 1;
  }
  return "";
}

namespace {

// One look at the two directories.
class LiveWalk {
 public:
  LiveWalk(const Versions& versions, HashCache& cache, LiveCheck& check)
      : known_(versions.Snapshot()), cache_(cache), check_(check) {}

  void Look(const std::string& dir, bool is_to) {
    for (const std::string& name : Entries(dir)) {
      const std::string path = dir + "/" + name;
      struct stat st {};
      // lstat looks at a link itself; stat would follow it and let a link to a regular file pass
      // as one.
      if (lstat(path.c_str(), &st) != 0) continue;  // gone since the listing
      if (is_to && Hidden(name)) {
        Fault("left in TODIR: " + path);
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        if (is_to) Fault("TODIR holds something that is not a regular file: " + path);
        continue;
      }
      if (Hidden(name)) continue;
      Judge(dir, name, is_to);
    }
  }

  void Finish(const std::string& to) {
    // An older version is not enough: if 1 and then 2 were added and only 1 is found, the name is
    // lost. With a.zip and A.ZIP both recorded, the last hash of each must be present under the
    // shared key A.ZIP.
    for (const auto& [name, known] : known_)
      if (!known.withdrawn && !present_[Upper(name)].count(known.last))
        Fault("lost: the last version of " + name + " is in neither directory");
    for (const std::string& ticket : tickets_in_to_) JudgeTicket(to, ticket);
  }

 private:
  void Fault(const std::string& text) { check_.faults.push_back(text); }

  // The versions of every name that equals `name` ignoring case.
  std::vector<const Versions::Known*> Alike(const std::string& name) const {
    std::vector<const Versions::Known*> alike;
    for (const auto& [known_name, known] : known_)
      if (Upper(known_name) == Upper(name)) alike.push_back(&known);
    return alike;
  }

  void Judge(const std::string& dir, const std::string& name, bool is_to) {
    const std::string path = dir + "/" + name;
    const uint64_t hash = cache_.HashOf(path);
    const auto alike = Alike(name);
    if (alike.empty()) {
      Fault("a file no writer made: " + path);
      return;
    }
    bool version = false, ticket = false;
    for (const Versions::Known* known : alike) {
      version |= known->all.count(hash) > 0;
      ticket |= known->ticket;
    }
    // No return here: the file is still noted, so a damaged ticket is counted and its data file
    // checked too.
    if (!version) Fault("not a version any writer wrote (mixed, or cut short): " + path);
    present_[Upper(name)].insert(hash);
    if (ticket) {
      ++(is_to ? check_.tickets_in_to : check_.tickets_in_from);
      if (is_to) tickets_in_to_.push_back(name);
    }
    if (is_to) to_names_.push_back(name);
  }

  // The data file a ticket in TODIR names stands beside it, whole, and is the
  // one that ticket announced.
  void JudgeTicket(const std::string& to, const std::string& ticket) {
    const std::string data = DataNameOf(ReadFile(to + "/" + ticket));
    std::string found;
    int alike = 0;
    // The exact name wins. Failing that, another casing is accepted only if it is the sole one:
    // for a.zip, A.ZIP alone will do, but A.ZIP beside A.zip is ambiguous and leaves found empty.
    for (const std::string& name : to_names_) {
      if (name == data) found = name;
      if (Upper(name) == Upper(data)) ++alike;
    }
    if (found.empty() && alike == 1)
      for (const std::string& name : to_names_)
        if (Upper(name) == Upper(data)) found = name;
    if (found.empty()) {
      Fault("a ticket in TODIR without its data file: " + ticket + " (" + data + ")");
      return;
    }
    const uint64_t hash = cache_.HashOf(to + "/" + found);
    // If the exact name is on record, only its versions count. A ticket for a.zip beside the
    // contents of A.ZIP is therefore a fault, though Judge accepts that file.
    auto exact = known_.find(data);
    std::vector<const Versions::Known*> announced;
    if (exact != known_.end()) announced.push_back(&exact->second);
    else announced = Alike(data);
    for (const Versions::Known* known : announced)
      if (known->whole.count(hash)) return;
    Fault("a ticket in TODIR beside a data file that is not the whole one it names: " + ticket +
          " (" + found + ")");
  }

  const std::map<std::string, Versions::Known> known_;
  HashCache& cache_;
  LiveCheck& check_;
  std::map<std::string, std::set<uint64_t>> present_;  // by upper-cased name
  std::vector<std::string> tickets_in_to_;
  std::vector<std::string> to_names_;  // regular, not hidden
};

}  // namespace

LiveCheck CheckLive(const Versions& versions, const std::string& from, const std::string& to,
                    HashCache& cache) {
  LiveCheck check;
  LiveWalk walk(versions, cache, check);
  // FROMDIR goes first, so a file moved across between the two looks is still met in TODIR.
  walk.Look(from, false);
  walk.Look(to, true);
  walk.Finish(to);
  return check;
}

std::string Faults(const LiveCheck& check) {
  std::string text;
  // With 14 faults, 12 are printed, followed by "... 2 more".
  for (size_t i = 0; i < check.faults.size() && i < 12; ++i) text += "\n  " + check.faults[i];
  if (check.faults.size() > 12) text += "\n  ... " + std::to_string(check.faults.size() - 12) + " more";
  return text;
}

}  // namespace vostrel
