#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QLockFile>
#include <QMap>
#include <QSettings>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/pump.h"

namespace platform {
namespace {

QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLatin1().toStdString(); }

// Reads go through QSettings; writes do not let QSettings replace the file,
// because its writer can put an empty file in place on a full disk and report
// no error. A write is made on a scratch copy beside the file, read back and
// checked, and only then put in place by the atomic writer, under the lock file
// QSettings itself uses, so the file keeps QSettings' format for every reader.
class QtProfile : public Profile {
 public:
  // own: the program's own settings, which it may write. A file of them that
  // cannot be parsed is kept aside and the settings start from their defaults.
  QtProfile(const std::string& program, bool own) : own_(own) {
    settings_.emplace("Velmora", Q(program));
    // Qt parses a file once per process and serves later openings from memory
    // without the error, so the first opening acts on it (a write that finds the
    // file damaged later does the same).
    if (own_ && settings_->status() == QSettings::FormatError && SetAsideDamaged()) {
      settings_.emplace("Velmora", Q(program));
    }
  }
  std::string GetString(const std::string& section, const std::string& name,
                        const std::string& fallback) override {
    QVariant v = settings_->value(Key(section, name));
    return v.isValid() ? S(v.toString()) : fallback;
  }
  int GetInt(const std::string& section, const std::string& name, int fallback) override {
    QVariant v = settings_->value(Key(section, name));
    int value = fallback;
    if (!v.isValid() || !ParseProfileInt(S(v.toString()), value)) return fallback;
    return value;
  }
  bool WriteString(const std::string& section, const std::string& name, const std::string& value) override {
    return Write(Key(section, name), Q(value));
  }
  bool WriteInt(const std::string& section, const std::string& name, int value) override {
    return Write(Key(section, name), value);
  }
  std::string FileName() override { return S(settings_->fileName()); }
  // The file, and the scratch copy of each write, are made readable by their user
  // alone before anything is written to them: the atomic writer keeps the mode of
  // the file it replaces.
  bool KeepPrivate() override {
    QDir().mkpath(QFileInfo(settings_->fileName()).absolutePath());
    private_ = MakePrivateFile(S(settings_->fileName()));
    return private_;
  }

 private:
  static QString Key(const std::string& section, const std::string& name) { return Q(section + "/" + name); }

  static bool MakePrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
  }

  bool Write(const QString& key, const QVariant& value) {
    // Each write is synced to disk; the many values a start writes unchanged cost nothing.
    settings_->sync();
    if (settings_->contains(key) && settings_->value(key).toString() == value.toString()) return true;
    FileError error;
    std::string setAside;
    const bool ok = WriteThroughScratch(key, value, error, setAside);
    if (!setAside.empty()) ShowMessage(setAside, MB_OK | MB_ICONWARNING);
    // The scratch copy is ours; the user knows the settings file.
    error.path = S(settings_->fileName());
    settings_->sync();  // takes up what is now in the file
    if (ok) {
      reported_ = false;
    } else if (!reported_) {
      // Once, not for each of the many values a step writes on a full disk.
      reported_ = true;
      ShowMessage("The settings could not be saved.\n" + error.Text(), MB_OK | MB_ICONWARNING);
    }
    return ok;
  }

  // QSettings writes nothing over a file it could not parse, so every later save
  // would fail. The file is renamed, unchanged, to "<name>.damaged" (or, with that
  // taken by an earlier one, "<name>.damaged.2" and on), never over another file.
  bool SetAsideDamaged() {
    const std::string path = S(settings_->fileName());
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return false;
    std::string kept;
    int number = 0;
    {
      QLockFile lock(Q(path + ".lock"));
      errno = 0;
      if (!lock.lock()) {
        number = errno ? errno : EAGAIN;
      } else {
        // Another instance may have set it aside meanwhile: then it is no longer ours.
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0 || now.st_ino != seen.st_ino || now.st_dev != seen.st_dev ||
            now.st_size != seen.st_size || now.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
          return true;
        }
        number = MoveAside(path, kept);
      }
    }
    ShowMessage(SetAsideText(path, kept, number), MB_OK | MB_ICONWARNING);
    return number == 0;
  }

  // The box for a damaged file kept aside as kept, or that could not be (number).
  static std::string SetAsideText(const std::string& path, const std::string& kept, int number = 0) {
    const std::string damaged = "The settings file " + path + " cannot be read: it is damaged.\n";
    if (number != 0) return damaged + "It could not be kept aside: " + std::strerror(number);
    return damaged + "It has been kept unchanged as " + kept + ", and the settings start again from their defaults.";
  }

  // Renames path to the first free name of "<path>.damaged", "<path>.damaged.2", ...;
  // returns 0 with the name in kept, or the error number.
  static int MoveAside(const std::string& path, std::string& kept) {
    for (int n = 1; n <= 999; ++n) {
      const std::string target = path + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
      int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that rename: a second link, then the first one goes.
        result = ::link(path.c_str(), target.c_str());
        if (result == 0) ::unlink(path.c_str());
      }
      if (result == 0) {
        kept = target;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // setAside receives the box text when the file was found damaged and kept aside.
  bool WriteThroughScratch(const QString& key, const QVariant& value, FileError& error, std::string& setAside) {
    const std::string path = S(settings_->fileName());
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    QLockFile lock(Q(path + ".lock"));
    errno = 0;
    if (!lock.lock()) {
      // QLockFile gives no reason of its own; the system's is still in errno.
      if (errno != 0) return FailWith(&error, path, errno);
      return FailWith(&error, path, "Cannot lock the settings file");
    }

    std::string old;
    if (!ReadRegularFile(path, old, &error) && error.number != ENOENT) return false;
    std::string scratch = (folder / ("." + std::filesystem::path(path).filename().string() + ".edit")).string();
    struct Remove {
      std::string path;
      ~Remove() {
        std::remove(path.c_str());
        std::remove((path + ".lock").c_str());
      }
    } removeScratch{scratch};
    // The old settings with the new value, in the scratch copy; expected gets what it holds.
    QMap<QString, QString> expected;
    QSettings::Status status = QSettings::NoError;
    auto edit = [&] {
      // The scratch copy need not survive a crash: written plainly, every write checked.
      std::remove(scratch.c_str());
      if (private_ && !MakePrivateFile(scratch)) return FailWith(&error, scratch, errno);
      if (!AppendToFile(scratch, old, &error)) return false;
      QSettings edit(Q(scratch), QSettings::IniFormat);
      edit.setValue(key, value);
      expected.clear();
      for (const QString& k : edit.allKeys()) expected[k] = edit.value(k).toString();
      edit.sync();
      status = edit.status();
      return true;
    };
    if (!edit()) return false;
    if (status == QSettings::FormatError && own_) {
      // Damaged since this profile was opened: kept aside now, the value goes to a fresh file.
      std::string kept;
      if (const int number = MoveAside(path, kept)) {
        return FailWith(&error, path, std::string("The file cannot be read as settings, and it could not be kept aside: ") +
                                          std::strerror(number), number);
      }
      setAside = SetAsideText(path, kept);
      old.clear();
      if (!edit()) return false;
    }
    if (status != QSettings::NoError) return FailWith(&error, path, "Cannot write the settings");
    // What QSettings wrote must read back as every value it held.
    QSettings check(Q(scratch), QSettings::IniFormat);
    QMap<QString, QString> found;
    for (const QString& k : check.allKeys()) found[k] = check.value(k).toString();
    if (check.status() != QSettings::NoError || found != expected) {
      return FailWith(&error, path, "The settings did not read back as written");
    }
    std::string bytes;
    if (!ReadRegularFile(scratch, bytes, &error)) return false;
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    if (!WriteFileAtomically(path, bytes, &error)) return false;
    if (existed) StampLaterThan(path, before.st_mtim);
    return true;
  }

  // QSettings takes a file whose size and time stamp (in milliseconds) are those
  // it read last for unchanged and keeps serving what it read then. A file put in
  // place within the same millisecond is therefore stamped a millisecond later.
  static void StampLaterThan(const std::string& path, const timespec& old) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) return;
    const auto ms = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    if (ms(now.st_mtim) > ms(old)) return;
    const long long later = ms(old) + 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(later / 1000), static_cast<long>(later % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  std::optional<QSettings> settings_;
  bool own_ = true;
  bool reported_ = false;
  bool private_ = false;
};

class QtUi : public Ui {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    switch (flags & MB_ICONMASK) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    switch (flags & MB_BUTTONMASK) {
      case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
      default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // A box shown inside a long step takes input: the arrow shows over it, not the
    // step's wait cursor, which comes back when the box closes.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box.exec();
    if (busy) QApplication::restoreOverrideCursor();
    switch (result) {
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      case QMessageBox::Cancel: return IDCANCEL;
      default: return IDOK;
    }
  }
  std::optional<std::string> OpenFile(const FileRequest& r) override {
    if (!r.mustExist) {
      QFileDialog dialog(QApplication::activeWindow(), Q(r.title), Start(r), Q(QtNameFilter(r.filter)));
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::AnyFile);
      // Qt drops a leading '.' of the suffix itself.
      if (!r.defaultExtension.empty()) dialog.setDefaultSuffix(Q(r.defaultExtension));
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
      return S(dialog.selectedFiles().front());
    }
    QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(r.title), Start(r),
                                                Q(QtNameFilter(r.filter)));
    if (path.isEmpty()) return std::nullopt;
    return S(path);
  }
  std::vector<std::string> OpenFiles(const FileRequest& r) override {
    QStringList paths = QFileDialog::getOpenFileNames(QApplication::activeWindow(), Q(r.title), Start(r),
                                                      Q(QtNameFilter(r.filter)));
    std::vector<std::string> result;
    for (const auto& p : paths) result.push_back(S(p));
    return result;
  }
  std::optional<std::string> SaveFile(const FileRequest& r) override {
    QFileDialog dialog(QApplication::activeWindow(), Q(r.title), Start(r), Q(QtNameFilter(r.filter)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!r.defaultExtension.empty()) dialog.setDefaultSuffix(Q(r.defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return S(dialog.selectedFiles().front());
  }
  std::optional<std::string> BrowseFolder(const std::string& title) override {
    QString path = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(title));
    if (path.isEmpty()) return std::nullopt;
    return S(path);
  }
  int RunModal(QDialog& dialog) override { return dialog.exec(); }

 private:
  static QString Start(const FileRequest& r) {
    if (r.folder.empty()) return Q(r.proposedName);
    if (r.proposedName.empty()) return Q(r.folder);
    return Q(r.folder + "/" + r.proposedName);
  }
};

// Holds back the application's quit while a long operation runs.
class QuitFilter : public QObject {
 public:
  bool held = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && LongOperation::Active()) {
      held = true;
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

QtUi g_qtUi;

}  // namespace

std::string QtNameFilter(const std::string& classicFilter) {
  std::string result;
  for (const auto& [name, patterns] : SplitFileFilter(classicFilter)) {
    if (!result.empty()) result += ";;";
    std::string p = patterns;
    for (char& c : p) if (c == ';') c = ' ';
    // Qt reads the patterns from the parentheses of the name.
    if (name.find('(') != std::string::npos) result += name;
    else result += name + " (" + p + ")";
  }
  return result;
}

std::unique_ptr<Profile> OpenQtProfile(const std::string& program) {
  return std::make_unique<QtProfile>(program, true);
}

std::unique_ptr<Profile> OpenQtProfileToRead(const std::string& program) {
  return std::make_unique<QtProfile>(program, false);
}

void InstallQtServices(const std::string& appTitle) {
  // Qt takes the locale from the environment; numbers are always written with '.'.
  std::setlocale(LC_NUMERIC, "C");
  SetAppTitle(appTitle);
  SetUi(&g_qtUi);
  SetProfileFactory(OpenQtProfile, OpenQtProfileToRead);
  static QuitFilter* filter = nullptr;
  if (!filter) {
    filter = new QuitFilter;
    QCoreApplication::instance()->installEventFilter(filter);
  }
  SetPumpHooks({[] { QCoreApplication::processEvents(QEventLoop::AllEvents); },
                [] { return filter->held; },
                [] {
                  filter->held = false;
                  QCoreApplication::quit();
                }});
}

}  // namespace platform
