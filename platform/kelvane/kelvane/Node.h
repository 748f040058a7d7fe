#pragma once
// Nodes, attributes and events.
//
// Every object of the scene is a Node: it has a kernel ID (unique for the life of the process,
// used by streams to store node pointers), a string ID, a display name and a list of attributes.
// All live nodes form one list (Node::First / Next).
//
// An Attribute belongs to one node (or to none, for free-standing attributes such as
// preferences). A node's member attributes are owned by the node's class; attributes added at run
// time (AddAttribute, SetAttributeValue) are owned by the node itself. An attribute can be
// connected to a source attribute: it then follows the source, and every change or event of the
// source reaches it too. When an attribute changes (Notify), its owner's OnNodeEvent runs first,
// then every attribute connected to it is notified the same way. Destroying either end of a
// connection removes it from both ends.
//
// An AttributePointer points at a node either directly ("set to a node") or through its source
// ("connected to another attribute"); when the pointed-at node dies, every pointer at it is
// cleared and notified. An EventGate carries no value: firing it notifies like a change.

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

#include "kelvane/ClassDesc.h"

namespace kelvane {

class Attribute;
class Stream;

// Event types delivered to OnNodeEvent.
enum EventType {
    eventChanged = 0,  // a value changed or a gate fired
};

// Attribute types for Node::AddAttribute.
enum AttributeType {
    attributeString = 0,
    attributeInt = 1,
    attributeBool = 2,
    attributeFloat = 3,
};

class Node;

// A weak reference to a node: cleared (and told through Died) when the node is destroyed.
class GL_EXPORT NodeLink {
  public:
    NodeLink() = default;
    explicit NodeLink(Node* node) { Set(node); }
    NodeLink(NodeLink const& o) { Set(o.m_node); }
    NodeLink& operator=(NodeLink const& o) {
        Set(o.m_node);
        return *this;
    }
    virtual ~NodeLink() { Set(nullptr); }

    Node* Get() const { return m_node; }
    void Set(Node* node);

  protected:
    // Called after the link was cleared because its node is being destroyed.
    virtual void Died() {}

  private:
    friend class Node;
    Node* m_node = nullptr;
};

class GL_EXPORT Node {
  public:
    Node();
    virtual ~Node();
    Node(Node const&) = delete;
    Node& operator=(Node const&) = delete;

    static ClassDesc const* StaticClass();
    virtual ClassDesc const* RuntimeClass() const;
    bool IsKindOf(ClassDesc const* c) const;

    // Called by factories once the object is built.
    virtual void Initialize() {}
    // An attribute of this node changed or fired; type is an EventType.
    virtual void OnNodeEvent(Attribute& attribute, int type) {}
    // Writes or reads the node's stored form (string ID, name, run-time attributes).
    virtual void Serialize(Stream& s);
    // Gives `other` (of the same class) this node's stored form.
    virtual void CopyTo(Node* other);
    // A new node of the same class with this node's stored form, owned by the caller.
    Node* Duplicate();

    std::uint32_t KernelID() const { return m_kernelID; }
    static Node* ByKernelID(std::uint32_t id);
    static Node* First();
    Node* Next() const { return m_next; }

    QString StringID() const { return m_stringID; }
    void SetStringID(QString const& id) { m_stringID = id; }
    QString Name() const { return m_name; }
    void SetName(QString const& name) { m_name = name; }

    std::vector<Attribute*> const& Attributes() const { return m_attributes; }
    Attribute* AttributeByID(QString const& id) const;
    // A new run-time attribute owned by the node (null when the ID is taken or the type unknown).
    Attribute* AddAttribute(QString const& id, int type);
    // The string form of an attribute's value; empty when there is no such attribute.
    QString AttributeValue(QString const& id) const;
    // Sets an attribute from its string form, adding a string attribute when there is none.
    void SetAttributeValue(QString const& id, QString const& value);

    // Marks the node's content as changed (counted; renderers re-read on the next frame).
    void ContentChanged() { ++m_contentVersion; }
    int ContentVersion() const { return m_contentVersion; }

  private:
    friend class Attribute;
    friend class NodeLink;
    std::uint32_t m_kernelID;
    QString m_stringID;
    QString m_name;
    std::vector<Attribute*> m_attributes;  // members and run-time ones, in creation order
    std::vector<std::unique_ptr<Attribute>> m_owned;
    std::vector<NodeLink*> m_links;  // links that point at this node
    Node* m_prev = nullptr;
    Node* m_next = nullptr;
    int m_contentVersion = 0;
};

class GL_EXPORT Attribute {
  public:
    // Registers with `owner` (which may be null). The ID is what AttributeByID finds.
    Attribute(Node* owner, QString const& id);
    virtual ~Attribute();
    Attribute(Attribute const&) = delete;
    Attribute& operator=(Attribute const&) = delete;

    Node* Owner() const { return m_owner; }
    QString ID() const { return m_id; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }

    // Follows `source` from now on (a previous source is dropped). False, and nothing changes,
    // when the source is of another kind or the connection would make a loop. With `event`, the
    // attribute is notified once connected.
    bool Connect(Attribute* source, bool event = true);
    void Disconnect(bool event = false);
    Attribute* Source() const { return m_source; }
    bool IsConnected() const { return m_source != nullptr; }
    std::vector<Attribute*> const& Targets() const { return m_targets; }

    // Owner's OnNodeEvent, then every connected attribute, depth first.
    void Notify(int type = eventChanged);

    virtual int Type() const { return -1; }
    // False for attributes without a value (event gates).
    virtual bool CarriesValue() const { return true; }
    virtual QString ValueAsString() const { return {}; }
    // False when the text does not convert to the attribute's type.
    virtual bool SetValueFromString(QString const& text) { return false; }

  protected:
    // Whether this attribute may follow `source`.
    virtual bool CanFollow(Attribute const& source) const = 0;

  private:
    friend class Node;
    Node* m_owner;
    QString m_id;
    bool m_visible = true;
    Attribute* m_source = nullptr;
    std::vector<Attribute*> m_targets;
};

// An event source without a value.
class GL_EXPORT EventGate : public Attribute {
  public:
    using Attribute::Attribute;
    void Fire(int type = eventChanged) { Notify(type); }
    bool CarriesValue() const override { return false; }

  protected:
    bool CanFollow(Attribute const& source) const override;
};

template <class T> struct AttributeTypeOf { static constexpr int value = -1; };
template <> struct AttributeTypeOf<QString> { static constexpr int value = attributeString; };
template <> struct AttributeTypeOf<int> { static constexpr int value = attributeInt; };
template <> struct AttributeTypeOf<bool> { static constexpr int value = attributeBool; };
template <> struct AttributeTypeOf<float> { static constexpr int value = attributeFloat; };

// A typed value. Connected, it reads its source's value, and setting it sets the source.
template <class T> class AttributeInstance : public Attribute {
  public:
    AttributeInstance(Node* owner, QString const& id, T value = T()) : Attribute(owner, id), m_value(value) {}

    T Value() const {
        auto const* s = dynamic_cast<AttributeInstance<T> const*>(Source());
        return s ? s->Value() : m_value;
    }
    // With `event`, notifies listeners even when the value stays the same.
    void SetValue(T const& value, bool event = true) {
        if (auto* s = dynamic_cast<AttributeInstance<T>*>(Source())) {
            s->SetValue(value, event);
            return;
        }
        m_value = value;
        if (event) Notify(eventChanged);
    }

    int Type() const override { return AttributeTypeOf<T>::value; }
    QString ValueAsString() const override { return QVariant::fromValue(Value()).toString(); }
    bool SetValueFromString(QString const& text) override {
        QVariant v(text);
        if (!v.canConvert<T>()) return false;
        if constexpr (std::is_same_v<T, int>) {
            bool ok = false;
            int const i = text.toInt(&ok);
            if (!ok) return false;
            SetValue(i);
        } else if constexpr (std::is_same_v<T, float>) {
            bool ok = false;
            float const f = text.toFloat(&ok);
            if (!ok) return false;
            SetValue(f);
        } else if constexpr (std::is_same_v<T, bool>) {
            if (text != "true" && text != "false") return false;
            SetValue(text == "true");
        } else {
            SetValue(v.value<T>());
        }
        return true;
    }

  protected:
    bool CanFollow(Attribute const& source) const override {
        return dynamic_cast<AttributeInstance<T> const*>(&source) != nullptr;
    }

  private:
    T m_value;
};

// Points at a node, either directly or by following another pointer attribute.
class GL_EXPORT AttributePointerBase : public Attribute {
  public:
    AttributePointerBase(Node* owner, QString const& id);

    // The node pointed at: the source's when connected, else the one set directly.
    Node* Pointee() const;
    // True when a node is set directly (not through a connection).
    bool PointsDirectly() const { return !IsConnected() && m_link.Get() != nullptr; }
    // Drops a connection and points at `node` directly.
    void SetPointee(Node* node, bool event);

    QString ValueAsString() const override;

  protected:
    bool CanFollow(Attribute const& source) const override;

  private:
    class Link : public NodeLink {
      public:
        explicit Link(AttributePointerBase* owner) : m_owner(owner) {}

      protected:
        void Died() override;

      private:
        AttributePointerBase* m_owner;
    };
    Link m_link;
};

template <class T> class AttributePointer : public AttributePointerBase {
  public:
    AttributePointer(Node* owner, QString const& id) : AttributePointerBase(owner, id) {}
    T* Value() const { return dynamic_cast<T*>(Pointee()); }
    void SetValue(T* node, bool event = true) { SetPointee(node, event); }
};

// A node of the scene tree: owns its children, has a parent, visibility and lock.
class GL_EXPORT TreeNode : public Node {
  public:
    TreeNode();
    // Destroys the children, last first, and leaves the parent.
    ~TreeNode() override;

    static ClassDesc const* StaticClass();
    ClassDesc const* RuntimeClass() const override;
    void Serialize(Stream& s) override;

    TreeNode* Parent() const { return m_parent; }
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    TreeNode* Child(int i) const;
    int IndexOfChild(TreeNode const* child) const;
    // Takes ownership of `child` (which leaves its previous parent); with `event`, the content
    // change is announced.
    void AddChild(TreeNode* child, bool event);
    // The same, placing the child at `index` among the children (clamped to the list).
    void InsertChild(TreeNode* child, int index, bool event);
    // Gives up ownership of `child`; the caller owns it afterwards.
    bool RemoveChild(TreeNode* child);
    // Moves `child` to just after `after` among the children; false when either is not a child.
    bool MoveChild(TreeNode* child, TreeNode* after);
    // The first child of the class (or a class derived from it); with `create`, one is made and
    // added when there is none.
    TreeNode* ChildByClass(ClassDesc const* c, bool create);
    // The index-th child of the class, counting from 0; null when there are fewer.
    TreeNode* ChildByClass(ClassDesc const* c, int index) const;
    TreeNode* ChildByClass(ClassDesc const* c, int index) {
        return static_cast<TreeNode const*>(this)->ChildByClass(c, index);
    }
    // Destroys every child of the class; answers how many.
    int DeleteChildByClass(ClassDesc const* c);

    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Locked() const { return m_locked; }
    void SetLocked(bool locked);

  private:
    TreeNode* m_parent = nullptr;
    std::vector<TreeNode*> m_children;
    bool m_visible = true;
    bool m_locked = false;
};

// The standard factory body: one object for a count below 2, else an array (see Factory).
template <class T> Node* CreateNodes(int count) {
    if (count < 2) {
        T* node = new T;
        node->Initialize();
        return node;
    }
    T* nodes = new T[count];
    for (int i = 0; i < count; ++i) nodes[i].Initialize();
    return nodes;
}

}  // namespace kelvane
