// The only piece that runs code at load.
