// The find engines that the preprocessing of the controlled search modes builds: CFindJob for
// mode 2 and CParallelFindEngine for mode 3, both on the common base CFindEngine. The context owns
// its engine and deletes it through the virtual destructor.
#pragma once

class CFindEngine {
 public:
  CFindEngine() = default;
  CFindEngine(const CFindEngine&) = delete;
  CFindEngine& operator=(const CFindEngine&) = delete;
  virtual ~CFindEngine() = default;
};

class CFindJob : public CFindEngine {};

class CParallelFindEngine : public CFindEngine {};
