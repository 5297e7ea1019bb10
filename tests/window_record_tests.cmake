# (tests are added here)
