// Geometry definitions of the platform layer: meshes, attribute slots, tables.
