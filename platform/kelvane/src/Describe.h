#pragma once
// Defines StaticClass and RuntimeClass of a framework class whose descriptor lives in this
// library. The descriptor is made on first use, so descriptors of parent classes always exist
// before their children's.

#define KELVANE_DESCRIBE(Class, ParentDesc, Name, FactoryFn)                                          \
    ClassDesc const* Class::StaticClass() {                                                              \
        static ClassDesc const desc(ParentDesc, Node::StaticClass(), Name, Name, FactoryFn, 0, 0);       \
        return &desc;                                                                                    \
    }                                                                                                    \
    ClassDesc const* Class::RuntimeClass() const { return Class::StaticClass(); }
