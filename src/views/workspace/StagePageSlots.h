#pragma once

// Where the workspace window gets the pages it does not build itself: the seven stage pages,
// the welcome page, the new-project sheet and the model chooser sheet. The window is handed one
// StagePageSlots when it is made; a default-made one builds the real pages. Tests and the
// screens program hand it their own, for instance with a labelled placeholder in a slot.

#include "model/WorkspaceEnums.h"

#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace parvel {

class ProjectSessionRegistry;
class WorkspaceStore;

// What a stage page is built with. The store is the project's; the page keeps it for its life
// (the window builds a page per store and stage once, then switches between them).
struct StagePageContext {
    std::shared_ptr<WorkspaceStore> store;
    ProjectSessionRegistry *registry = nullptr;
    // Opens the model chooser for the active workspace when it may open; otherwise nothing.
    std::function<void()> chooseModel;
};

// Documents has no page of its own: it shows the Project page.
using StagePageFactory
    = std::function<QWidget *(WorkspaceSection, const StagePageContext &, QWidget *parent)>;
using WelcomePageFactory = std::function<QWidget *(ProjectSessionRegistry &, QWidget *parent)>;
// A sheet: a dialog the window opens window-modal, deletes on close, and whose finished()
// clears the request that opened it.
using NewProjectSheetFactory = std::function<QDialog *(ProjectSessionRegistry &, QWidget *parent)>;
using ModelChooserFactory
    = std::function<QDialog *(std::shared_ptr<WorkspaceStore>, QWidget *parent)>;

struct StagePageSlots {
    // Every slot builds the real page or sheet.
    StagePageSlots();

    StagePageFactory stagePage;
    WelcomePageFactory welcomePage;
    NewProjectSheetFactory newProjectSheet;
    ModelChooserFactory modelChooser;

    // A stand-in for a page or sheet a test does not exercise: `name` centred, muted.
    static QWidget *placeholderPage(const QString &name, QWidget *parent);
    static QDialog *placeholderSheet(const QString &name, QWidget *parent);
};

} // namespace parvel
