#pragma once

#include <QDialog>

namespace parvel {

// The sheet that documents the dataset a project expects: three JSON Lines files and the
// three record shapes, each with an example line. It only informs.
class DatasetFormatHelp final : public QDialog {
    Q_OBJECT
public:
    explicit DatasetFormatHelp(QWidget *parent = nullptr);
};

} // namespace parvel
