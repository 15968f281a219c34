// The least a program with a window does: the suite's application object and
// one dialog holding a label and a button, shown offscreen or on the display.
// utility_start_bench starts it as it starts the suite's programs, and sets
// their start against it: what Qt, its libraries and plugins take before any
// window of ours can show.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/application.h"

int main(int argc, char** argv) {
    plat::gui::Application app(argc, argv, "BareDialog");
    QDialog dialog;
    dialog.setWindowTitle("Bare dialog");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("A label"));
    auto* button = new QPushButton("Close");
    QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(button);
    dialog.show();
    return app.Exec();
}
