// Command-line driver and the binding's own copies of its settings.
