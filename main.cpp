// modal-synth: the window. Reads modal-synth.txt beside the executable.
#include <exception>
#include <filesystem>

#include <QApplication>
#include <QFile>

#include "engine/settings/error_text.h"
#include "engine/settings/profile_file.h"
#include "engine/settings/texts.h"
#include "ui/form1.h"
#include "ui/message_box.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    try {
        QApplication::setApplicationName(QString::fromUtf8(modal::texts::kApplicationTitle));
        const std::filesystem::path executable(
            QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
        modal::ui::TForm1 Form1(modal::SettingsPathFor(executable));
        Form1.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        modal::ui::ShowMessageBox(nullptr, QMessageBox::Critical,
                                  QString::fromUtf8(modal::ErrorBoxText(error.what())));
    }
    // A failure shown above ends the program as quietly as closing the window does.
    return 0;
}
