/*
 * Registers nodes in one process-wide list and gives them named attributes that can follow each
 * other. A change travels through Attribute::Notify, first to the owning node, then down the
 * followers. Links register with the node they point at, so that a dying node can clear them and
 * report its death. Tree nodes own their children, and a child's destructor takes it out of its
 * parent. Copying writes a node to a memory stream with Serialize and reads it back into the
 * other.
 */
#include "kelvane/Node.h"

#include <algorithm>
#include <unordered_map>

#include "Describe.h"
#include "kelvane/Stream.h"

namespace kelvane {

namespace {

// Does not own the nodes: they enter in their constructor and leave in their destructor. IDs start
// at 1 because Stream::WriteNode uses 0 for no node.
struct NodeList {
    Node* first = nullptr;
    Node* last = nullptr;
    std::uint32_t nextID = 1;
    std::unordered_map<std::uint32_t, Node*> byID;
};

NodeList& nodeList() {
    static NodeList list;
    return list;
}

template <class T> void eraseValue(std::vector<T>& v, T const& x) { v.erase(std::remove(v.begin(), v.end(), x), v.end()); }

}  // namespace

// ---- NodeLink ----

void NodeLink::Set(Node* node) {
    if (node == m_node) return;
    // A link is listed only by the node it points at. Left in the old list, it would be reset when
    // that node dies, although it now points elsewhere.
    if (m_node) eraseValue(m_node->m_links, this);
    m_node = node;
    if (m_node) m_node->m_links.push_back(this);
}

// ---- Node ----

ClassDesc const* Node::StaticClass() {
    static ClassDesc const desc(nullptr, nullptr, "Node", "Node", &CreateNodes<Node>, 0, 0);
    return &desc;
}
ClassDesc const* Node::RuntimeClass() const { return Node::StaticClass(); }

Node::Node() {
    NodeList& list = nodeList();
    // The counter only goes up, so the ID of a destroyed node finds nothing, not a newer node,
    // until 32 bits wrap.
    m_kernelID = list.nextID++;
    list.byID.emplace(m_kernelID, this);
    m_prev = list.last;
    if (list.last) list.last->m_next = this;
    else list.first = this;
    list.last = this;
}

Node::~Node() {
    // Owned attributes go first, because their destructors still erase themselves from
    // m_attributes.
    m_owned.clear();
    // Every pointer at this node is cleared before anyone is told.
    std::vector<NodeLink*> links;
    links.swap(m_links);
    for (NodeLink* link : links) link->m_node = nullptr;
    for (NodeLink* link : links) link->Died();
    // Attributes still listed here outlive the node; without an owner their destructors leave the
    // freed list alone.
    for (Attribute* a : m_attributes) a->m_owner = nullptr;

    NodeList& list = nodeList();
    list.byID.erase(m_kernelID);
    if (m_prev) m_prev->m_next = m_next;
    else list.first = m_next;
    if (m_next) m_next->m_prev = m_prev;
    else list.last = m_prev;
}

bool Node::IsKindOf(ClassDesc const* c) const { return RuntimeClass()->IsKindOf(c); }

Node* Node::ByKernelID(std::uint32_t id) {
    auto const& map = nodeList().byID;
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

Node* Node::First() { return nodeList().first; }

Attribute* Node::AttributeByID(QString const& id) const {
    for (Attribute* a : m_attributes)
        if (a->ID() == id) return a;
    return nullptr;
}

// Returns null when the ID is already taken, even by the same type, and for a type not listed
// below.
Attribute* Node::AddAttribute(QString const& id, int type) {
    if (AttributeByID(id)) return nullptr;
    std::unique_ptr<Attribute> a;
    switch (type) {
    case attributeString: a = std::make_unique<AttributeInstance<QString>>(this, id); break;
    case attributeInt: a = std::make_unique<AttributeInstance<int>>(this, id); break;
    case attributeBool: a = std::make_unique<AttributeInstance<bool>>(this, id); break;
    case attributeFloat: a = std::make_unique<AttributeInstance<float>>(this, id); break;
    default: return nullptr;
    }
    m_owned.push_back(std::move(a));
    return m_owned.back().get();
}

QString Node::AttributeValue(QString const& id) const {
    Attribute const* a = AttributeByID(id);
    return a ? a->ValueAsString() : QString();
}

void Node::SetAttributeValue(QString const& id, QString const& value) {
    Attribute* a = AttributeByID(id);
    if (!a) a = AddAttribute(id, attributeString);
    a->SetValueFromString(value);
}

// Fields must be read in the order they are written. Only attributes in m_owned are stored, and
// loading sets or adds attributes but removes none.
void Node::Serialize(Stream& s) {
    if (s.IsStoring()) {
        s << m_stringID << m_name;
        s.WriteInt(static_cast<std::int32_t>(m_owned.size()));
        for (auto const& a : m_owned) {
            s.WriteInt(a->Type());
            s << a->ID() << a->ValueAsString();
        }
        return;
    }
    s >> m_stringID >> m_name;
    int const count = s.ReadInt();
    for (int i = 0; i < count && !s.Failed(); ++i) {
        int const type = s.ReadInt();
        QString id, value;
        s >> id >> value;
        if (s.Failed()) break;
        Attribute* a = AttributeByID(id);
        if (!a) a = AddAttribute(id, type);
        // For a type that AddAttribute refuses, the value has been read and is dropped, so the
        // next record still starts in the right place.
        if (a) a->SetValueFromString(value);
    }
}

void Node::CopyTo(Node* other) {
    if (!other || other == this) return;
    Stream out;
    Serialize(out);
    Stream in(out.Bytes());
    other->Serialize(in);
}

// Creates through the runtime class, so the copy has this object's type and not just Node. It gets
// its own kernel ID and only what Serialize carries, and it is not put under a parent.
Node* Node::Duplicate() {
    Node* copy = RuntimeClass()->Create();
    if (copy) CopyTo(copy);
    return copy;
}

// ---- Attribute ----

Attribute::Attribute(Node* owner, QString const& id) : m_owner(owner), m_id(id) {
    if (m_owner) m_owner->m_attributes.push_back(this);
}

Attribute::~Attribute() {
    Disconnect(false);
    std::vector<Attribute*> targets;
    targets.swap(m_targets);
    // All followers are detached before one is told, so a listener cannot reach this dying
    // attribute through m_source.
    for (Attribute* t : targets) t->m_source = nullptr;
    // Followers that took their value from here now hold their own (empty) value.
    for (Attribute* t : targets)
        if (t->CarriesValue()) t->Notify(eventChanged);
    if (m_owner) eraseValue(m_owner->m_attributes, this);
}

bool Attribute::Connect(Attribute* source, bool event) {
    if (!source || source == this || !CanFollow(*source)) return false;
    // Walks up from the new source. If A follows B, B.Connect(A) visits A, then B, and is refused;
    // a ring would make Notify recurse without end.
    for (Attribute* a = source; a; a = a->m_source)
        if (a == this) return false;
    // Comes after the checks, so a refused source leaves the old connection in place. It is
    // silent, so a change of source gives one event.
    Disconnect(false);
    m_source = source;
    source->m_targets.push_back(this);
    if (event) Notify(eventChanged);
    return true;
}

void Attribute::Disconnect(bool event) {
    if (!m_source) return;
    eraseValue(m_source->m_targets, this);
    m_source = nullptr;
    if (event) Notify(eventChanged);
}

void Attribute::Notify(int type) {
    if (m_owner) m_owner->OnNodeEvent(*this, type);
    // A listener may connect or disconnect attributes meanwhile: only those still connected hear.
    std::vector<Attribute*> const targets = m_targets;
    for (Attribute* t : targets)
        if (std::find(m_targets.begin(), m_targets.end(), t) != m_targets.end()) t->Notify(type);
}

bool EventGate::CanFollow(Attribute const& source) const { return dynamic_cast<EventGate const*>(&source); }

// ---- AttributePointerBase ----

AttributePointerBase::AttributePointerBase(Node* owner, QString const& id) : Attribute(owner, id), m_link(this) {}

// While connected, the far end of the source chain decides and m_link is ignored. Connect leaves
// m_link alone, so its node shows again after Disconnect.
Node* AttributePointerBase::Pointee() const {
    if (auto const* s = dynamic_cast<AttributePointerBase const*>(Source())) return s->Pointee();
    return m_link.Get();
}

void AttributePointerBase::SetPointee(Node* node, bool event) {
    Disconnect(false);
    m_link.Set(node);
    if (event) Notify(eventChanged);
}

QString AttributePointerBase::ValueAsString() const {
    Node const* n = Pointee();
    return n ? n->StringID() : QString();
}

bool AttributePointerBase::CanFollow(Attribute const& source) const {
    return dynamic_cast<AttributePointerBase const*>(&source) != nullptr;
}

void AttributePointerBase::Link::Died() {
    // A connected attribute takes its pointee from the source, so losing its own node changes
    // nothing that Pointee returns.
    if (!m_owner->IsConnected()) m_owner->Notify(eventChanged);
}

// ---- TreeNode ----

KELVANE_DESCRIBE(TreeNode, Node::StaticClass(), "TreeNode", &CreateNodes<TreeNode>)

TreeNode::TreeNode() = default;

// Each delete takes the child out of m_children through RemoveChild in its destructor, which is
// what ends the loop.
TreeNode::~TreeNode() {
    while (!m_children.empty()) delete m_children.back();
    if (m_parent) m_parent->RemoveChild(this);
}

void TreeNode::Serialize(Stream& s) {
    Node::Serialize(s);
    s.TransferValue(m_visible);
    s.TransferValue(m_locked);
}

TreeNode* TreeNode::Child(int i) const { return i >= 0 && i < ChildCount() ? m_children[i] : nullptr; }

int TreeNode::IndexOfChild(TreeNode const* child) const {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

void TreeNode::AddChild(TreeNode* child, bool event) {
    if (!child || child == this || child->m_parent == this) return;
    for (TreeNode* p = m_parent; p; p = p->m_parent)
        if (p == child) return;  // would make a loop
    if (child->m_parent) child->m_parent->RemoveChild(child);
    m_children.push_back(child);
    child->m_parent = this;
    if (event) ContentChanged();
}

// The index counts positions after the child is taken out, and is clamped to the ends. With A, B,
// C, inserting C at 0 removes it, appends it, pops it and puts it before A: C, A, B.
void TreeNode::InsertChild(TreeNode* child, int index, bool event) {
    if (child && child->m_parent == this) RemoveChild(child);
    AddChild(child, event);
    if (!child || child->m_parent != this) return;
    m_children.pop_back();
    m_children.insert(m_children.begin() + std::clamp(index, 0, ChildCount()), child);
}

bool TreeNode::RemoveChild(TreeNode* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return false;
    m_children.erase(it);
    child->m_parent = nullptr;
    return true;
}

bool TreeNode::MoveChild(TreeNode* child, TreeNode* after) {
    if (child == after || IndexOfChild(child) < 0 || IndexOfChild(after) < 0) return false;
    m_children.erase(m_children.begin() + IndexOfChild(child));
    // The erase may have shifted the target. Moving A behind C in A, B, C, D leaves C at 1, so A
    // goes in at 2: B, C, A, D.
    m_children.insert(m_children.begin() + IndexOfChild(after) + 1, child);
    return true;
}

TreeNode* TreeNode::ChildByClass(ClassDesc const* c, bool create) {
    if (TreeNode* found = ChildByClass(c, 0)) return found;
    if (!create) return nullptr;
    Node* made = c->Create();
    auto* child = dynamic_cast<TreeNode*>(made);
    if (!child) {
        delete made;
        return nullptr;
    }
    AddChild(child, false);
    return child;
}

// The index counts only children of the class, starting at 0; a negative one finds nothing.
TreeNode* TreeNode::ChildByClass(ClassDesc const* c, int index) const {
    for (TreeNode* child : m_children)
        if (child->IsKindOf(c) && index-- == 0) return child;
    return nullptr;
}

int TreeNode::DeleteChildByClass(ClassDesc const* c) {
    int count = 0;
    // Runs backwards because each delete also shortens m_children and shifts whatever lies behind.
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (m_children[i]->IsKindOf(c)) {
            delete m_children[i];
            ++count;
        }
    return count;
}

void TreeNode::SetVisible(bool visible) {
    m_visible = visible;
    ContentChanged();
}

void TreeNode::SetLocked(bool locked) {
    m_locked = locked;
    ContentChanged();
}

}  // namespace kelvane
