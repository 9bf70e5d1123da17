#include "Module1.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace Module1 {
namespace {

// Only the user-interface thread calls into the library, so the slots need no lock.
void *library = nullptr;  // never closed: the library stays loaded until the program ends

decltype(&::sndInit) slotInit = nullptr;
decltype(&::sndQuit) slotQuit = nullptr;
decltype(&::sndPlay) slotPlay = nullptr;
decltype(&::sndStatus) slotStatus = nullptr;
decltype(&::sndSetCallback) slotSetCallback = nullptr;
decltype(&::sndAbort) slotAbort = nullptr;

// A library or routine that cannot be found ends the program, as an unhandled loader error
// would, but says clearly what was missing.
[[noreturn]] void Fail(const QString &what, const char *loaderMessage) {
    const QString text = what + QStringLiteral("\n\n") +
                         QString::fromLocal8Bit(loaderMessage ? loaderMessage : "");
    std::fprintf(stderr, "Echomemo: %s\n", text.toLocal8Bit().constData());
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Echomemo"), text, QMessageBox::Ok);
        box.exec();
    }
    std::exit(1);
}

void *Library() {
    if (library == nullptr) {
        library = dlopen(LibraryFile, RTLD_NOW);
        if (library == nullptr) {
            Fail(QStringLiteral("%1 を読み込めません。").arg(QString::fromLatin1(LibraryFile)),
                 dlerror());
        }
    }
    return library;
}

template <class Routine>
Routine Bound(Routine &slot, const char *name) {
    if (slot == nullptr) {
        void *lib = Library();
        dlerror();
        void *address = dlsym(lib, name);
        if (address == nullptr) {
            Fail(QStringLiteral("%1 に %2 が見つかりません。")
                     .arg(QString::fromLatin1(LibraryFile), QString::fromLatin1(name)),
                 dlerror());
        }
        slot = reinterpret_cast<Routine>(address);
    }
    return slot;
}

}  // namespace

int32_t sndInit(uintptr_t windowHandle, int32_t flag) {
    return Bound(slotInit, "sndInit")(windowHandle, flag);
}

void sndQuit() {
    Bound(slotQuit, "sndQuit")();
}

void sndPlay(const char *noteString) {
    Bound(slotPlay, "sndPlay")(noteString);
}

int32_t sndStatus() {
    return Bound(slotStatus, "sndStatus")();
}

PlayEndCallback sndSetCallback(PlayEndCallback callback) {
    return Bound(slotSetCallback, "sndSetCallback")(callback);
}

void sndAbort(int32_t flag) {
    Bound(slotAbort, "sndAbort")(flag);
}

}  // namespace Module1
