// Registration of the Orientor plug-in: its class descriptors, the Flip Mesh menu items, the
// context submenu and the actions.
#include <QCoreApplication>
#include <QObject>

#include <array>

#include "FlipMapping.h"
#include "FlipOperation.h"
#include "Orientor.h"
#include "hostplugins/Stancer.h"

using namespace kelvane;

namespace {

// The lookup happens on each call, so text marked with QT_TRANSLATE_NOOP can be stored
// untranslated in constants. The context here has to match the one in those marks.
QString tr(char const* text) { return QCoreApplication::translate("Orientor", text); }

// A row's index in kModes is the mode number itself. The menu loops, kCallbacks and flipActions
// all index by it, so moving a row would put its label on a different flip.
struct ModeText {
    char const* label;
    char const* itemID;
    char const* actionID;
    char const* actionName;
};

constexpr std::array<ModeText, 8> kModes{{
    {QT_TRANSLATE_NOOP("Orientor", "Around X"), "FlipX", "Geometry:Flip X", QT_TR_NOOP("Flip X")},
    {QT_TRANSLATE_NOOP("Orientor", "Around Y"), "FlipY", "Geometry:Flip Y", QT_TR_NOOP("Flip Y")},
    {QT_TRANSLATE_NOOP("Orientor", "Around Z"), "FlipZ", "Geometry:Flip Z", QT_TR_NOOP("Flip Z")},
    {QT_TRANSLATE_NOOP("Orientor", "Around Local X"), "FlipLocalX", "Geometry:Flip Local X", QT_TR_NOOP("Flip Local X")},
    {QT_TRANSLATE_NOOP("Orientor", "Around Local Y"), "FlipLocalY", "Geometry:Flip Local Y", QT_TR_NOOP("Flip Local Y")},
    {QT_TRANSLATE_NOOP("Orientor", "Around Local Z"), "FlipLocalZ", "Geometry:Flip Local Z", QT_TR_NOOP("Flip Local Z")},
    {QT_TRANSLATE_NOOP("Orientor", "From Y-Up to Z-Up"), "FlipLocalYUpToZUp", "Geometry:Flip Y-Up to Z-Up",
     QT_TR_NOOP("Flip Y-Up to Z-Up")},
    {QT_TRANSLATE_NOOP("Orientor", "From Z-Up to Y-Up"), "FlipLocalZUpToYUp", "Geometry:Flip Z-Up to Y-Up",
     QT_TR_NOOP("Flip Z-Up to Y-Up")},
}};

char const* const kSubmenu = QT_TRANSLATE_NOOP("Orientor", "Flip Mesh");
char const* const kNothingSelected = QT_TRANSLATE_NOOP("Orientor", "Please select a mesh before choosing Flip Mesh.");

// Class descriptors, parents before children.
ClassDesc const flipOperationClass(Operation::StaticClass(), Operation::StaticClass(), "FlipOperation", "FlipOperation",
                                   &CreateNodes<FlipOperation>, 0, 0);
ClassDesc const flipActionClass(Action::StaticClass(), Action::StaticClass(), "FlipAction", "Flip Action",
                                &CreateNodes<FlipAction>, 0, 0);
ClassDesc const flipMappingClass(bakehousemodules::Mapping::StaticClass(), bakehousemodules::Mapping::StaticClass(),
                                 "FlipMapping", "FlipMapping", &CreateNodes<FlipMapping>, 0, 0);
// The constructor receives the address of flipMappingClass, which already exists by then because
// the objects of one source file are initialised in order of definition.
ClassDesc const quadricMappingClass(&flipMappingClass, bakehousemodules::Mapping::StaticClass(), "QuadricMapping",
                                    "QuadricMapping", &CreateNodes<QuadricMapping>, 0, 0);
ClassDesc const triangularMappingClass(&flipMappingClass, bakehousemodules::Mapping::StaticClass(), "TriangularMapping",
                                       "TriangularMapping", &CreateNodes<TriangularMapping>, 0, 0);
ClassDesc const nSideMappingClass(&flipMappingClass, bakehousemodules::Mapping::StaticClass(), "NSideMapping",
                                  "NSideMapping", &CreateNodes<NSideMapping>, 0, 0);

// InitializeFlipPlugin uses orientorMenu and flipActions, which are constructed after this object,
// so it may run only once the library's static objects are ready.
Plugin const orientorPlugin("Orientor", "Flip Command", "Quillon", ORIENTOR_WEB_ADDRESS, __DATE__ " " __TIME__,
                            &InitializeFlipPlugin);

// Static because InitializeFlipPlugin links its Menu attribute to the interface, and that link has
// to outlast the call.
Orientor orientorMenu;

// The integers the menu registration takes by reference: one pair per mode, for the library's life.
std::array<int, 8> menuPositions{0, 1, 2, 3, 4, 5, 6, 7};
std::array<int, 8> menuGroups{7, 7, 7, 7, 7, 7, 7, 7};

// The callbacks take no argument, so the mode is fixed as a template parameter: the item in row 3
// calls flipCallback<3>, which calls FlipMesh(3).
template <int Mode> void flipCallback() { FlipMesh(Mode); }
constexpr std::array<Interface::Callback, 8> kCallbacks{&flipCallback<0>, &flipCallback<1>, &flipCallback<2>,
                                                        &flipCallback<3>, &flipCallback<4>, &flipCallback<5>,
                                                        &flipCallback<6>, &flipCallback<7>};

// The kernel is given pointers to these elements, so they need static storage. Their names are
// translated once, on construction, while menu labels are translated whenever a menu is filled.
std::array<FlipAction, 8> flipActions{
    FlipAction(0, kModes[0].actionID, QObject::tr(kModes[0].actionName)),
    FlipAction(1, kModes[1].actionID, QObject::tr(kModes[1].actionName)),
    FlipAction(2, kModes[2].actionID, QObject::tr(kModes[2].actionName)),
    FlipAction(3, kModes[3].actionID, QObject::tr(kModes[3].actionName)),
    FlipAction(4, kModes[4].actionID, QObject::tr(kModes[4].actionName)),
    FlipAction(5, kModes[5].actionID, QObject::tr(kModes[5].actionName)),
    FlipAction(6, kModes[6].actionID, QObject::tr(kModes[6].actionName)),
    FlipAction(7, kModes[7].actionID, QObject::tr(kModes[7].actionName)),
};

// What the user is told when `geometry` (the active one, or none) cannot be flipped, in the
// translation context given.
QString refusal(Geometry const* geometry, char const* context) {
    // Only the name's ending identifies a flattened mesh. A geometry refused for another reason
    // gets the same text as no geometry at all.
    if (geometry && geometry->Name().endsWith("(flattened)"))
        return QCoreApplication::translate(context, "Flattened meshes cannot be flipped");
    return QCoreApplication::translate(context, kNothingSelected);
}

}  // namespace

// The descriptors are local to this file, so other code reaches them through these functions. Each
// RuntimeClass defers to its own class's StaticClass, so the two answers cannot differ.
ClassDesc const* FlipOperation::StaticClass() { return &flipOperationClass; }
ClassDesc const* FlipOperation::RuntimeClass() const { return StaticClass(); }
ClassDesc const* FlipAction::StaticClass() { return &flipActionClass; }
ClassDesc const* FlipAction::RuntimeClass() const { return StaticClass(); }
ClassDesc const* FlipMapping::StaticClass() { return &flipMappingClass; }
ClassDesc const* FlipMapping::RuntimeClass() const { return StaticClass(); }
ClassDesc const* QuadricMapping::StaticClass() { return &quadricMappingClass; }
ClassDesc const* QuadricMapping::RuntimeClass() const { return StaticClass(); }
ClassDesc const* TriangularMapping::StaticClass() { return &triangularMappingClass; }
ClassDesc const* TriangularMapping::RuntimeClass() const { return StaticClass(); }
ClassDesc const* NSideMapping::StaticClass() { return &nSideMappingClass; }
ClassDesc const* NSideMapping::RuntimeClass() const { return StaticClass(); }

// Without a kernel nothing is registered. Otherwise the menu items, the context menu link and the
// actions are set up in one pass.
void InitializeFlipPlugin() {
    Application* kernel = Kernel();
    if (!kernel) return;
    AddFlipMenuItems();
    // From here on, changes of the interface's context menu reach Orientor::OnNodeEvent as changes
    // of its Menu attribute.
    orientorMenu.Menu.Connect(&kernel->Interface()->ContextMenu, false);
    for (FlipAction& action : flipActions) kernel->AddAction(&action);
}

void AddFlipMenuItems() {
    Application* kernel = Kernel();
    if (!kernel) return;
    // The bound must equal the length of kModes, kCallbacks, menuPositions and menuGroups, which
    // are read in parallel. Mode 2, for example, gives "Around Z", "FlipZ", flipCallback<2>,
    // position 2 and group 7.
    for (int mode = 0; mode < 8; ++mode)
        kernel->Interface()->AddCallbackMenuItem(Interface::menuMesh, tr(kSubmenu), tr(kModes[mode].label), kCallbacks[mode],
                                                 kModes[mode].itemID, menuPositions[mode], menuGroups[mode], false, 0);
}

// Walks the whole node list and finalises each skeleton found; the IsKindOf test is what makes the
// downcast valid. Next() is read after Finalize, so the node must still exist then.
void FinalizePosing() {
    for (Node* node = Node::First(); node; node = node->Next())
        if (node->IsKindOf(stancer::Skeleton::StaticClass()))
            stancer::PosingOperation::Finalize(static_cast<stancer::Skeleton*>(node), false);
}

// Shared by the main menu and the context submenu. Poses are finalised only once there is
// something to flip, so a refused command leaves the skeletons as they were.
void FlipMesh(int mode) {
    Application* kernel = Kernel();
    if (!kernel) return;
    // A local object: the pointer handed to DoOperation is valid only until this function returns.
    FlipOperation operation(mode);
    if (operation.CollectTargets()) {
        FinalizePosing();
        kernel->DoOperation(&operation, false);
        return;
    }
    kernel->Interface()->HUDMessageShow(refusal(kernel->Scene()->ActiveGeometry(), "Orientor"), 1);
}

// ---- Orientor ----

Orientor::Orientor() : Menu(this, "") { Menu.SetVisible(false); }

// Fills the context menu as it is about to be used. Other attributes and other event types are
// ignored.
void Orientor::OnNodeEvent(Attribute& attribute, int type) {
    if (&attribute != &Menu || type != eventChanged) return;
    MenuManipulator* manipulator = Menu.Value();
    // Menu may hold no manipulator, so the null test has to come before the two questions about
    // its kind and node type.
    if (!manipulator || manipulator->MenuKind() != 13 || manipulator->NodeTypeName() != "Geometry") return;
    // The submenu entry has no callback of its own and is added before its items, which refer to
    // it by the same translated text in their last argument.
    manipulator->AddItem(tr(kSubmenu), 8, nullptr, 2, QString());
    for (int mode = 0; mode < 8; ++mode) manipulator->AddItem(tr(kModes[mode].label), 8, kCallbacks[mode], 2, tr(kSubmenu));
}

// ---- FlipAction ----

FlipAction::FlipAction(int mode, QString const& stringID, QString const& displayName) : m_mode(mode) {
    SetStringID(stringID);
    SetName(displayName);
}

// Works on the active geometry alone, where FlipMesh lets the operation collect its targets.
void FlipAction::OnActivate() {
    Application* kernel = Kernel();
    if (!kernel) return;
    Geometry* active = kernel->Scene()->ActiveGeometry();
    if (!active) {
        kernel->Interface()->HUDMessageShow(QCoreApplication::translate("FlipAction", kNothingSelected), 1);
        return;
    }
    // Posing is finalised before the target is tested, so AcceptTarget sees the mesh in its final
    // pose.
    FinalizePosing();
    FlipOperation operation(m_mode);
    if (operation.AcceptTarget(active)) kernel->DoOperation(&operation, false);
    else kernel->Interface()->HUDMessageShow(refusal(active, "Orientor"), 1);
}
