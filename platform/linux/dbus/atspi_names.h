// AT-SPI's names on the accessibility bus: the registry, the well-known paths, the interfaces.
#pragma once

namespace tamsel::linuxdesk {

// Stands for "no object" in a reference: a D-Bus object path cannot be empty, so AT-SPI needs a
// real path for it.
inline constexpr char kNullPath[] = "/org/a11y/atspi/null";
// The same path serves in every application and in the registry, so only the bus name tells whose
// root is meant.
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kRegistryBus[] = "org.a11y.atspi.Registry";

// Call keeps just the pointer to an interface name, not a copy, so the text must outlive the call;
// these arrays last for the whole program.
inline constexpr char kIfaceAccessible[] = "org.a11y.atspi.Accessible";
inline constexpr char kIfaceComponent[] = "org.a11y.atspi.Component";
inline constexpr char kIfaceAction[] = "org.a11y.atspi.Action";
inline constexpr char kIfaceText[] = "org.a11y.atspi.Text";
inline constexpr char kIfaceEditableText[] = "org.a11y.atspi.EditableText";
inline constexpr char kIfaceValue[] = "org.a11y.atspi.Value";
inline constexpr char kIfaceSelection[] = "org.a11y.atspi.Selection";
inline constexpr char kIfaceCollection[] = "org.a11y.atspi.Collection";
inline constexpr char kIfaceDocument[] = "org.a11y.atspi.Document";
inline constexpr char kIfaceHyperlink[] = "org.a11y.atspi.Hyperlink";
inline constexpr char kIfaceApplication[] = "org.a11y.atspi.Application";
inline constexpr char kIfaceCache[] = "org.a11y.atspi.Cache";
// D-Bus's own interface, not AT-SPI's: Get and Set take the interface owning the property as their
// first argument.
inline constexpr char kIfaceProperties[] = "org.freedesktop.DBus.Properties";

}  // namespace tamsel::linuxdesk
